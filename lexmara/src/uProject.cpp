#include "lexmara/src/uProject.h"

#include <type_traits>

#include "platform/base/ObjectPool.h"
#include "platform/base/SysUtils.h"

namespace lexmara {

using platform::Assert;
using platform::SameTextAscii;

namespace {

// Scans a list in order for the first item that satisfies the predicate.
template <class List, class Pred>
auto FindFirst(const List& list, Pred pred) -> decltype(list.Items(0)) {
    for (int i = 0; i < list.Count(); ++i)
        if (pred(list.Items(i)))
            return list.Items(i);
    return nullptr;
}

// The first item in list order under the key: the index answers unless
// several items share it, which only a scan in list order can settle.
template <class List, class Index, class Key, class Pred>
auto FindFirstIndexed(const List& list, const Index& index, const Key& key, Pred pred) -> decltype(list.Items(0)) {
    using Item = std::remove_pointer_t<decltype(list.Items(0))>;
    const Item* only = nullptr;
    if (index.Find(key, &only) < 2)
        return const_cast<Item*>(only);
    return FindFirst(list, pred);
}

// The setters of plain fields: assign, and mark the owner modified, only
// when the value differs (byte for byte for texts).
template <class Owner, class T>
void AssignAndMark(Owner& owner, T& field, const T& value) {
    if (value == field)
        return;
    field = value;
    owner.SetModified();
}

}  // namespace

// ---- TResLanguageItem ----

TResLanguageItem::TResLanguageItem(platform::TCollection* collection) : TCollectionItem(collection) {
    FSourceLanguageId = -1;
    List()->FTextIds.Add(FTextId, this);
}

TResLanguageItem::~TResLanguageItem() { List()->FTextIds.Remove(FTextId, this); }

TResLanguageList* TResLanguageItem::List() const { return static_cast<TResLanguageList*>(Collection()); }

void TResLanguageItem::SetModified() { List()->SetModified(); }

void TResLanguageItem::SetTextId(const AnsiString& value) {
    TResLanguageItem* found = List()->FindByTextId(value);
    if (found && found != this)
        throw EResFile("Duplicate language Id");
    if (found == this)
        return;  // a change of letter case alone is not applied
    // A resource unit still named after the old code follows the new one;
    // a name the user chose stays.
    if (ResFileName.empty() || ResFileName == "ResStr" + FTextId + ".pas")
        ResFileName = "ResStr" + value + ".pas";
    List()->FTextIds.Rename(FTextId, value, this);
    FTextId = value;
    SetModified();
}

void TResLanguageItem::SetSourceLanguageId(int32_t value) { AssignAndMark(*this, FSourceLanguageId, value); }

TResLanguageItem* TResLanguageItem::GetSourceLanguage() const {
    if (FSourceLanguageId < 0)
        return nullptr;
    return List()->FindById(FSourceLanguageId);
}

// ---- TResLanguageList ----

// The languages go while the list and its index are whole.
TResLanguageList::~TResLanguageList() { Clear(); }

platform::TPersistent* TResLanguageList::GetOwner() const { return FProject; }

TResLanguageItem* TResLanguageList::FindByTextId(const AnsiString& textId) const {
    return FindFirstIndexed(*this, FTextIds, textId,
                            [&](TResLanguageItem* l) { return SameTextAscii(l->TextId(), textId); });
}

TResLanguageItem* TResLanguageList::FindById(int id) const {
    return FindFirst(*this, [&](TResLanguageItem* l) { return l->ID() == id; });
}

void TResLanguageList::SetModified() { FProject->SetModified(); }

// ---- TResStringConstItem ----

TResStringConstList* TResStringConstItem::List() const {
    return static_cast<TResStringConstList*>(Collection());
}

void TResStringConstItem::SetModified() { List()->SetModified(); }

void TResStringConstItem::SetValue(const AnsiString& value) { AssignAndMark(*this, FValue, value); }

void TResStringConstItem::SetLanguageId(int32_t value) { AssignAndMark(*this, FLanguageId, value); }

void TResStringConstItem::SetLanguage(const TResLanguageItem* language) {
    SetLanguageId(language ? language->ID() : -1);
}

TResLanguageList* TResStringConstItem::GetProjectLanguages() const {
    TResStringItem* stringItem = List()->StringItem();
    TResStringList* strings = stringItem ? stringItem->List() : nullptr;
    TResProject* project = strings ? strings->Project() : nullptr;
    TResLanguageList* languages = project ? project->Languages() : nullptr;
    Assert(languages != nullptr, "translation outside a project with languages");
    return languages;
}

TResLanguageItem* TResStringConstItem::GetLanguage() const {
    if (FLanguageId < 0)
        return nullptr;
    TResLanguageItem* language = GetProjectLanguages()->FindById(FLanguageId);
    Assert(language != nullptr, "translation names a language that does not exist");
    return language;
}

// ---- TResStringConstList ----

platform::TPersistent* TResStringConstList::GetOwner() const { return FStringItem; }

TResStringConstItem* TResStringConstList::FindByLanguage(const TResLanguageItem* language) const {
    return FindFirst(*this, [&](TResStringConstItem* c) { return c->GetLanguage() == language; });
}

void TResStringConstList::SetTranslation(const TResLanguageItem* language, const AnsiString& value) {
    if (TResStringConstItem* translation = FindByLanguage(language)) {
        translation->SetValue(value);
        return;
    }
    TResStringConstItem* added = Add();
    added->SetValue(value);
    added->SetLanguage(language);
}

void TResStringConstList::SetModified() { FStringItem->SetModified(); }

// ---- TResStringItem ----

TResStringItem::TResStringItem(platform::TCollection* collection) : TCollectionItem(collection) {
    FStringConsts = new TResStringConstList(this);
    // The new string is already in the list with number 0, below every base;
    // the index takes it with its first number.
    FNumberId = List()->GetNextNumberId();
    List()->FIndex.AddTextId(this);
    List()->FIndex.AddNumberId(this);
}

TResStringItem::~TResStringItem() {
    if (!List()->FClosing) {
        List()->FIndex.RemoveTextId(this);
        List()->FIndex.RemoveNumberId(this);
    }
    delete FStringConsts;
}

namespace {
// Never destroyed, so a string freed during the program's exit still finds it.
platform::TObjectPool& StringItemPool() {
    static auto* pool = new platform::TObjectPool(sizeof(TResStringItem));
    return *pool;
}
}  // namespace

void* TResStringItem::operator new(size_t size) {
    if (platform::kPoolsStandAside || size != sizeof(TResStringItem))
        return ::operator new(size);
    return StringItemPool().Allocate();
}

void TResStringItem::operator delete(void* object, size_t size) {
    if (platform::kPoolsStandAside || size != sizeof(TResStringItem))
        ::operator delete(object);
    else
        StringItemPool().Free(object);
}

TResStringList* TResStringItem::List() const { return static_cast<TResStringList*>(Collection()); }

void TResStringItem::SetModified() { List()->SetModified(); }

bool TResStringItem::IsUniqueTextId(const AnsiString& textId) const {
    TResStringItem* found = List()->FindByTextId(textId);
    return !found || found == this;
}

bool TResStringItem::IsUniqueNumberId(int32_t numberId) const {
    TResStringItem* found = List()->FindByNumberId(numberId);
    return !found || found == this;
}

void TResStringItem::SetTextId(const AnsiString& value) {
    if (value == FTextId)
        return;  // byte for byte: a change of letter case alone is applied
    if (!IsUniqueTextId(value))
        throw EResFile("Duplicate string text ID");
    TResStringIndex& index = List()->FIndex;
    index.RemoveTextId(this);
    FTextId = value;
    index.AddTextId(this);
    SetModified();
}

void TResStringItem::SetNumberId(int32_t value) {
    if (value == FNumberId)
        return;
    if (!IsUniqueNumberId(value))
        throw EResFile("Duplicate string number ID");
    List()->WriteNumberId(this, value);
    SetModified();
}

void TResStringItem::SetStandard(bool value) { AssignAndMark(*this, FStandard, value); }

void TResStringItem::SetFixedId(bool value) { AssignAndMark(*this, FFixedId, value); }

void TResStringItem::SetStringConsts(TResStringConstList* value) {
    if (value == FStringConsts)
        return;
    delete FStringConsts;
    FStringConsts = value;
    FStringConsts->FStringItem = this;
    SetModified();
}

// ---- TResStringList ----

TResStringList::~TResStringList() {
    // The strings go while the list is whole, and need not leave the index
    // one by one.
    FClosing = true;
    FIndex.Clear();
    Clear();
}

platform::TPersistent* TResStringList::GetOwner() const { return FProject; }

void TResStringList::SetModified() { FProject->SetModified(); }

void TResStringList::SetNumberIdBase(int32_t value) {
    if (value <= 0 || value >= 0xFF00)
        throw EResFile("Invalid number ID base");
    if (value == FNumberIdBase)
        return;
    FNumberIdBase = value;
    SetModified();
}

TResStringItem* TResStringList::FindByTextId(const AnsiString& textId) const {
    return FindFirstIndexed(*this, FIndex.TextIds(), textId,
                            [&](TResStringItem* s) { return SameTextAscii(s->TextId(), textId); });
}

TResStringItem* TResStringList::FindByNumberId(int32_t numberId) const {
    return FindFirstIndexed(*this, FIndex.NumberIds(), numberId,
                            [&](TResStringItem* s) { return s->NumberId() == numberId; });
}

void TResStringList::WriteNumberId(TResStringItem* item, int32_t numberId) {
    FIndex.RemoveNumberId(item);
    item->FNumberId = numberId;
    FIndex.AddNumberId(item);
}

// ---- Number allocation ----

namespace {

// Hoare partitioning around the middle element, recursing into the lower part
// and iterating over the upper one. Not stable: the order of equal numbers
// shows in the generated units, so it must stay exactly this sort.
void QuickSortByNumberId(TResStringSortArray& a, int l, int r) {
    do {
        int i = l;
        int j = r;
        const int32_t pivot = a[static_cast<size_t>((l + r) / 2)]->NumberId();
        do {
            while (a[static_cast<size_t>(i)]->NumberId() < pivot)
                ++i;
            while (a[static_cast<size_t>(j)]->NumberId() > pivot)
                --j;
            if (i <= j) {
                std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            QuickSortByNumberId(a, l, j);
        l = i;
    } while (l < r);
}

}  // namespace

TResStringSortArray TResStringList::GetSortedArray(bool fixedOnly) const {
    TResStringSortArray result;
    for (int i = 0; i < Count(); ++i)
        if (!fixedOnly || Items(i)->FixedId())
            result.push_back(Items(i));
    if (result.size() > 1)
        QuickSortByNumberId(result, 0, static_cast<int>(result.size()) - 1);
    return result;
}

int32_t TResStringList::GetNextNumberId() const {
    // With n strings the number lies within base..base+n, so it fits.
    return static_cast<int32_t>(FIndex.FirstFreeNumber(FNumberIdBase));
}

void TResStringList::RenumberIds() {
    const TResStringSortArray fixed = GetSortedArray(true);
    int32_t next = FNumberIdBase;
    size_t j = 0;
    while (j < fixed.size() && fixed[j]->NumberId() < next)
        ++j;  // fixed numbers below the base play no part
    // Numbers past $FFFF count on; the skip below still steps over every
    // fixed number, so no other string ever takes one.
    for (int i = 0; i < Count(); ++i) {
        TResStringItem* item = Items(i);
        if (item->FixedId())
            continue;
        while (j < fixed.size() && fixed[j]->NumberId() == next) {
            ++next;
            ++j;
        }
        WriteNumberId(item, next);
        ++next;
    }
}

void TResStringList::SortByNumberId() {
    const TResStringSortArray sorted = GetSortedArray(false);
    for (size_t p = 0; p < sorted.size(); ++p)
        sorted[p]->SetIndex(static_cast<int>(p));
}

// ---- TResProject ----

TResProject::TResProject(platform::TComponent* owner) : TComponent(owner) {
    FLanguages = new TResLanguageList(this);
    FConstFileName = "ResStr.pas";
    FStringIdPrefix = "sid";
    FPtrIdPrefix = "rsp";
    FStrings = new TResStringList(this);
}

TResProject::~TResProject() {
    delete FStrings;
    delete FLanguages;
}

void TResProject::SetModified() { FModified = true; }

void TResProject::SetLanguages(TResLanguageList* value) {
    if (value == FLanguages)
        return;
    delete FLanguages;
    FLanguages = value;
    FLanguages->FProject = this;
    SetModified();
}

void TResProject::SetStrings(TResStringList* value) {
    if (value == FStrings)
        return;
    delete FStrings;
    FStrings = value;
    FStrings->FProject = this;
    SetModified();
}

void TResProject::SetOutputDirectory(const AnsiString& value) { AssignAndMark(*this, FOutputDirectory, value); }
void TResProject::SetConstFileName(const AnsiString& value) { AssignAndMark(*this, FConstFileName, value); }
void TResProject::SetStringIdPrefix(const AnsiString& value) { AssignAndMark(*this, FStringIdPrefix, value); }
void TResProject::SetPtrIdPrefix(const AnsiString& value) { AssignAndMark(*this, FPtrIdPrefix, value); }
void TResProject::SetComment(const AnsiString& value) { AssignAndMark(*this, FComment, value); }

}  // namespace lexmara
