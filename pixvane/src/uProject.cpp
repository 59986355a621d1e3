/*
 * Models a bitmap project as a tree: the project owns a section list, each section owns a bitmap
 * list, and each bitmap owns its picture and a cached data block. Setters check uniqueness through
 * indexes held by the lists: numbers per bitmap list, section names per section list, and TextIds
 * project-wide or per lone section. Each setter renames the index entry before the field changes.
 * Every change climbs the owner chain (bitmap, list, section, section list) to set the project's
 * FModified. Constructors and destructors enter and leave the indexes under the current keys. The
 * data block is built from the picture on first request and dropped when the picture or compress
 * method changes.
 */
#include "pixvane/src/uProject.h"

#include <cstring>
#include <limits>

#include "platform/base/SysUtils.h"

namespace pixvane {

using platform::TCollectionItem;
using platform::TCollectionNotification;

namespace {

// The setters of plain fields: assign, and mark the owner modified, only
// when the value differs.
template <class Owner, class T>
void AssignAndMark(Owner& owner, T& field, const T& value) {
    // Compares with operator==, so assigning the current value leaves the project's modified flag
    // untouched.
    if (value == field)
        return;
    field = value;
    owner.SetModified();
}

}  // namespace

// ---- TPrjPictureCollection ----

TPrjPictureCollection::TPrjPictureCollection() = default;

TPrjPictureCollection::~TPrjPictureCollection() {
    // Cleared here rather than by the base class, so that the bitmaps leaving
    // still reach this class's Notify and mark the project modified.
    Clear();
}

// A list not yet given a section has nowhere to report, so the change is dropped.
void TPrjPictureCollection::SetModified() {
    if (FSection)
        FSection->SetModified();
}

void TPrjPictureCollection::Notify(TCollectionItem* item, TCollectionNotification action) {
    TTypedCollection::Notify(item, action);
    SetModified();
}

shared::TTextIdIndex<TPrjPicture>* TPrjPictureCollection::TextIdScope() {
    if (!FSection)
        return nullptr;
    if (TPrjSectionCollection* sections = FSection->SectionList())
        return &sections->FPictureTextIds;
    if (!FSectionTextIds)
        FSectionTextIds = std::make_unique<shared::TTextIdIndex<TPrjPicture>>();
    return FSectionTextIds.get();
}

void TPrjPictureCollection::EnterTextIdScope() {
    // Each bitmap is entered with Add and no Count check, unlike SetTextId, so this loop itself
    // rejects no identifier.
    if (shared::TTextIdIndex<TPrjPicture>* scope = TextIdScope())
        for (int i = 0; i < Count(); ++i)
            scope->Add(Items(i)->TextId(), Items(i));
}

// ---- TPrjSectionCollection ----

TPrjSectionCollection::TPrjSectionCollection() = default;
TPrjSectionCollection::~TPrjSectionCollection() { Clear(); }

void TPrjSectionCollection::SetModified() {
    if (FProject)
        FProject->FModified = true;
}

// ---- TPrjPicture ----

TPrjPicture::TPrjPicture(platform::TCollection* collection)
    : TCollectionItem(collection), FPicture(std::make_unique<platform::TPicture>()) {
    // A new bitmap enters the indexes under its default keys, number 0 and an empty TextId; the
    // setters later rename those entries, keeping index keys equal to the fields.
    if (TPrjPictureCollection* list = PictureList()) {
        list->FNumberIds.Add(FNumberId, this);
        if (shared::TTextIdIndex<TPrjPicture>* scope = list->TextIdScope())
            scope->Add(FTextId, this);
    }
}

// The cached block and the picture go first; the index entries are then removed under the current
// keys, the same ones the setters left there.
TPrjPicture::~TPrjPicture() {
    FreeBitmapData();
    FPicture.reset();
    if (TPrjPictureCollection* list = PictureList()) {
        list->FNumberIds.Remove(FNumberId, this);
        if (shared::TTextIdIndex<TPrjPicture>* scope = list->TextIdScope())
            scope->Remove(FTextId, this);
    }
}

std::string TPrjPicture::GetDisplayName() const {
    // Example: TextId "Arrow" with number 7 gives "Arrow (7)"; an empty TextId gives "(7)".
    std::string name = FTextId.empty() ? std::string() : FTextId + " ";
    name += '(';
    name += std::to_string(FNumberId);
    name += ')';
    return name;
}

TPrjPictureCollection* TPrjPicture::PictureList() const {
    // Null when the bitmap has no collection or its collection is not a TPrjPictureCollection; the
    // setters then skip every index check.
    return dynamic_cast<TPrjPictureCollection*>(Collection());
}

void TPrjPicture::SetModified() {
    if (TPrjPictureCollection* list = PictureList())
        list->SetModified();
}

void TPrjPicture::SetTextId(const AnsiString& value) {
    if (value == FTextId)
        return;
    // The identifier is unique in the whole project, this bitmap included,
    // so a change of letter case alone counts as a duplicate.
    TPrjPictureCollection* list = PictureList();
    // The index is renamed before FTextId changes, so it still finds the entry under the old key;
    // a throw leaves both the index and the field as they were.
    if (shared::TTextIdIndex<TPrjPicture>* scope = list ? list->TextIdScope() : nullptr) {
        if (scope->Count(value) > 0)
            throw EPrjError("Duplicate bitmap identifier (" + value + ").");
        scope->Rename(FTextId, value, this);
    }
    FTextId = value;
    SetModified();
}

void TPrjPicture::SetNumberId(int32_t value) {
    if (value == FNumberId)
        return;
    if (TPrjPictureCollection* list = PictureList()) {
        if (list->FNumberIds.Count(value) > 0)
            throw EPrjError("Duplicate bitmap id (" + std::to_string(value) + ").");
        list->FNumberIds.Rename(FNumberId, value, this);
    }
    FNumberId = value;
    SetModified();
}

void TPrjPicture::SetComment(const AnsiString& value) { AssignAndMark(*this, FComment, value); }

void TPrjPicture::SetCompressMethod(TCompressMethod value) {
    if (value == FCompressMethod)
        return;
    FCompressMethod = value;
    // BlockFormatOf does not read the method, but the block is dropped anyway so the next request
    // rebuilds it.
    FreeBitmapData();
    SetModified();
}

void TPrjPicture::SetGenIdConst(bool value) { AssignAndMark(*this, FGenIdConst, value); }

void TPrjPicture::SetPicture(platform::TPicture* value) {
    platform::Assert(value != nullptr, "a bitmap always owns a picture object");
    if (value == FPicture.get())
        return;
    // Deletes the previous picture; the block built from it is dropped so the next request
    // rebuilds from the new one.
    FPicture.reset(value);
    FreeBitmapData();
    SetModified();
}

void TPrjPicture::SetTransparent(bool value) { AssignAndMark(*this, FTransparent, value); }

void TPrjPicture::SetTransparentColor(uint8_t value) { AssignAndMark(*this, FTransparentColor, value); }

// ---- Data block ----

namespace {

struct TBlockFormat {
    uint16_t Code;
    uint64_t RowBytes;
};

// Only uncompressed 1-, 4- and 8-bit bitmaps have a block form.
TBlockFormat BlockFormatOf(const platform::TPicture* picture) {
    const platform::TBitmap* bitmap = picture ? picture->Bitmap() : nullptr;
    if (!bitmap || bitmap->Empty() || bitmap->Compression() != platform::BI_RGB)
        throw EPrjError("Invalid bitmap format.");
    const uint64_t w = static_cast<uint64_t>(bitmap->Width());
    switch (bitmap->BitsPerPixel()) {
        // Row lengths round up to whole bytes: width 10 takes 2 bytes at 1 bit, 5 at 4 bits, 10 at
        // 8 bits.
        case 1: return {0, (w + 7) / 8};
        case 4: return {2, (w + 1) / 2};
        case 8: return {3, w};
        default: throw EPrjError("Invalid bitmap format.");
    }
}

// Little-endian: 300 is stored as 0x2C then 0x01.
void PutWord(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void TPrjPicture::BuildBitmapData() {
    // Freed first, so when BlockFormatOf or the size check throws, no block from before stays
    // cached.
    FreeBitmapData();
    const TBlockFormat format = BlockFormatOf(FPicture.get());
    const platform::TBitmap& bitmap = *FPicture->Bitmap();
    // Six header bytes plus the packed rows: a 10 by 3 bitmap at 4 bits gives 5 * 3 + 6 = 21
    // bytes.
    const uint64_t size = format.RowBytes * static_cast<uint64_t>(bitmap.Height()) + 6;
    // The size is a 32-bit number wherever it is shown or summed.
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw EPrjError("Invalid bitmap format.");
    auto block = std::make_unique<uint8_t[]>(size);
    PutWord(block.get(), static_cast<uint16_t>(bitmap.Width()));
    PutWord(block.get() + 2, static_cast<uint16_t>(bitmap.Height()));
    PutWord(block.get() + 4, format.Code);
    uint8_t* out = block.get() + 6;
    // Only RowBytes of each scan line are copied, so any padding the bitmap keeps at the end of a
    // row is left out.
    for (int32_t y = 0; y < bitmap.Height(); ++y, out += format.RowBytes)
        std::memcpy(out, bitmap.ScanLine(y), format.RowBytes);
    FBitmapData = std::move(block);
    FBitmapSize = static_cast<int32_t>(size);
}

void TPrjPicture::FreeBitmapData() {
    FBitmapData.reset();
    FBitmapSize = 0;
}

const uint8_t* TPrjPicture::GetBitmapData() {
    // Built on demand; a build that throws leaves FBitmapData null, so the next call tries again.
    if (!FBitmapData)
        BuildBitmapData();
    return FBitmapData.get();
}

int32_t TPrjPicture::GetBitmapSize() {
    if (!FBitmapData)
        BuildBitmapData();
    return FBitmapSize;
}

// ---- TPrjSection ----

TPrjSection::TPrjSection(platform::TCollection* collection)
    : TCollectionItem(collection), FPictures(std::make_unique<TPrjPictureCollection>()) {
    // Links the list back before any bitmap joins it, so its notifications and TextId scope find
    // this section.
    FPictures->FSection = this;
    if (TPrjSectionCollection* list = SectionList())
        list->FNames.Add(FName, this);
}

TPrjSection::~TPrjSection() {
    // The bitmaps are destroyed first, while their list still points at this section and the
    // section still lies in its list, so each leaves the project-wide TextId index and marks the
    // project modified.
    FPictures.reset();
    if (TPrjSectionCollection* list = SectionList())
        list->FNames.Remove(FName, this);
}

std::string TPrjSection::GetDisplayName() const {
    return FName.empty() ? "Section (" + std::to_string(ID()) + ")" : FName;
}

TPrjSectionCollection* TPrjSection::SectionList() const {
    return dynamic_cast<TPrjSectionCollection*>(Collection());
}

void TPrjSection::SetModified() {
    if (TPrjSectionCollection* list = SectionList())
        list->SetModified();
}

void TPrjSection::SetName(const AnsiString& value) {
    if (value == FName)
        return;
    if (TPrjSectionCollection* list = SectionList()) {
        // Names are checked against the section list only; a section outside a list takes any
        // name.
        if (list->FNames.Count(value) > 0)
            throw EPrjError("Duplicate section name (" + value + ").");
        list->FNames.Rename(FName, value, this);
    }
    FName = value;
    SetModified();
}

void TPrjSection::SetComment(const AnsiString& value) { AssignAndMark(*this, FComment, value); }

void TPrjSection::SetSimple(bool value) { AssignAndMark(*this, FSimple, value); }

void TPrjSection::SetPictures(TPrjPictureCollection* value) {
    platform::Assert(value != nullptr, "a section always owns a bitmap list");
    if (value == FPictures.get())
        return;
    // Destroys the previous list; its bitmaps still point at this section, so they leave the
    // TextId scope as they go.
    FPictures.reset(value);
    // The bitmaps of a list made apart from any section are checked from now
    // on with the project's; they keep the TextIds they bring.
    FPictures->FSection = this;
    FPictures->EnterTextIdScope();
    SetModified();
}

int32_t TPrjSection::GetBitmapCount() const { return FPictures->Count(); }

int64_t TPrjSection::GetBitmapSize() const {
    int64_t total = 0;
    for (int i = 0; i < FPictures->Count(); ++i)
        total += FPictures->Items(i)->BitmapSize();
    return total;
}

// ---- TProject ----

TProject::TProject() : TComponent(nullptr), FSections(std::make_unique<TPrjSectionCollection>()) {
    // Linked before Clear, so the section removals that Clear triggers reach this project.
    FSections->FProject = this;
    Clear();
}

// Torn down in the body while the project's other fields still exist, since section and bitmap
// teardown writes FModified through FProject.
TProject::~TProject() { FSections.reset(); }

void TProject::Clear() {
    // FModified is cleared last because SetComment and the section removals below both set it.
    FUnitName = "BmpRsrc";
    FFileName.clear();
    SetComment("");
    FSections->Clear();
    FModified = false;
}

void TProject::SetComment(const AnsiString& value) {
    if (value == FComment)
        return;
    FComment = value;
    FModified = true;
}

void TProject::SetSections(TPrjSectionCollection* value) {
    platform::Assert(value != nullptr, "a project always owns a section list");
    if (value == FSections.get())
        return;
    FSections.reset(value);
    FSections->FProject = this;
    FModified = true;
}

int32_t TProject::GetBitmapCount() const {
    int32_t count = 0;
    for (int i = 0; i < FSections->Count(); ++i)
        count += FSections->Items(i)->GetBitmapCount();
    return count;
}

int64_t TProject::GetBitmapSize() const {
    int64_t total = 0;
    for (int i = 0; i < FSections->Count(); ++i)
        total += FSections->Items(i)->GetBitmapSize();
    return total;
}

}  // namespace pixvane
