#pragma once

// The string project: languages, strings with their two identifiers, and the
// strings' translations, one per language.

#include <cstdint>
#include <string>
#include <vector>

#include "lexmara/src/uStringIndex.h"
#include "platform/base/Classes.h"
#include "platform/base/Exception.h"

namespace lexmara {

using platform::AnsiString;

class TResProject;
class TResLanguageList;
class TResStringList;
class TResStringConstList;
class TResStringItem;

// The model's own error, always raised with a plain message.
class EResFile : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// One target language.
class TResLanguageItem : public platform::TCollectionItem {
public:
    explicit TResLanguageItem(platform::TCollection* collection);
    ~TResLanguageItem() override;
    std::string ClassName() const override { return "TResLanguageItem"; }

    const AnsiString& TextId() const { return FTextId; }
    void SetTextId(const AnsiString& value);
    int32_t SourceLanguageId() const { return FSourceLanguageId; }
    void SetSourceLanguageId(int32_t value);
    // The fallback language, or none when the ID names no language of the list.
    TResLanguageItem* SourceLanguage() const { return GetSourceLanguage(); }
    TResLanguageItem* GetSourceLanguage() const;

    TResLanguageList* List() const;
    void SetModified();

    // Written directly, without a setter: no check and no modified mark.
    bool FChecked = false;   // transient mark of the language chooser
    bool Visible = false;    // the language has a column in the string list
    AnsiString ResFileName;  // file name of the language's resource unit

private:
    AnsiString FTextId;
    int32_t FSourceLanguageId = -1;
};

class TResLanguageList : public platform::TTypedCollection<TResLanguageItem> {
public:
    explicit TResLanguageList(TResProject* project) : FProject(project) {}
    ~TResLanguageList() override;
    std::string ClassName() const override { return "TResLanguageList"; }
    platform::TPersistent* GetOwner() const override;

    // The first language in list order with that TextId, as a scan of the
    // list would find it; the index answers without one.
    TResLanguageItem* FindByTextId(const AnsiString& textId) const;
    TResLanguageItem* FindById(int id) const;
    void SetModified();

private:
    friend class TResProject;
    friend class TResLanguageItem;  // keeps the index in step with its TextId
    TResProject* FProject;
    shared::TTextIdIndex<TResLanguageItem> FTextIds;
};

// One translation of a string.
class TResStringConstItem : public platform::TCollectionItem {
public:
    using platform::TCollectionItem::TCollectionItem;
    std::string ClassName() const override { return "TResStringConstItem"; }

    const AnsiString& Value() const { return FValue; }
    void SetValue(const AnsiString& value);
    // A new translation belongs to the language with item ID 0 until set.
    int32_t LanguageId() const { return FLanguageId; }
    void SetLanguageId(int32_t value);
    TResLanguageItem* Language() const { return GetLanguage(); }
    TResLanguageItem* GetLanguage() const;
    void SetLanguage(const TResLanguageItem* language);
    TResLanguageList* GetProjectLanguages() const;

    TResStringConstList* List() const;
    void SetModified();

private:
    int32_t FLanguageId = 0;
    AnsiString FValue;
};

class TResStringConstList : public platform::TTypedCollection<TResStringConstItem> {
public:
    explicit TResStringConstList(TResStringItem* stringItem) : FStringItem(stringItem) {}
    std::string ClassName() const override { return "TResStringConstList"; }
    platform::TPersistent* GetOwner() const override;

    TResStringItem* StringItem() const { return FStringItem; }
    // The first translation in that language; given none, the first without a language.
    TResStringConstItem* FindByLanguage(const TResLanguageItem* language) const;
    // Stores the text as the translation in that language, adding one where
    // there is none: an empty translation still counts as one.
    void SetTranslation(const TResLanguageItem* language, const AnsiString& value);
    void SetModified();

private:
    friend class TResStringItem;
    TResStringItem* FStringItem;
};

// One string resource.
class TResStringItem : public platform::TCollectionItem {
public:
    explicit TResStringItem(platform::TCollection* collection);
    ~TResStringItem() override;
    std::string ClassName() const override { return "TResStringItem"; }

    // Strings live side by side in a pool: generating the units and
    // renumbering walk them all, which is memory-bound.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    const AnsiString& TextId() const { return FTextId; }
    void SetTextId(const AnsiString& value);
    int32_t NumberId() const { return FNumberId; }
    void SetNumberId(int32_t value);
    bool Standard() const { return FStandard; }
    void SetStandard(bool value);
    bool FixedId() const { return FFixedId; }
    void SetFixedId(bool value);
    TResStringConstList* StringConsts() const { return FStringConsts; }
    void SetStringConsts(TResStringConstList* value);

    bool IsUniqueTextId(const AnsiString& textId) const;
    bool IsUniqueNumberId(int32_t numberId) const;

    TResStringList* List() const;
    void SetModified();

private:
    friend class TResStringList;  // renumbering writes FNumberId directly
    AnsiString FTextId;
    int32_t FNumberId = 0;
    bool FStandard = false;
    bool FFixedId = false;
    TResStringConstList* FStringConsts = nullptr;
};

// References to strings, owning none; built for one call.
using TResStringSortArray = std::vector<TResStringItem*>;

class TResStringList : public platform::TTypedCollection<TResStringItem> {
public:
    explicit TResStringList(TResProject* project) : FProject(project) {}
    ~TResStringList() override;
    std::string ClassName() const override { return "TResStringList"; }
    platform::TPersistent* GetOwner() const override;

    int32_t NumberIdBase() const { return FNumberIdBase; }
    void SetNumberIdBase(int32_t value);

    // The first string in list order with that identifier, as a scan of the
    // list would find it; the index answers without one.
    TResStringItem* FindByTextId(const AnsiString& textId) const;
    TResStringItem* FindByNumberId(int32_t numberId) const;

    // Number allocation.
    TResStringSortArray GetSortedArray(bool fixedOnly) const;
    int32_t GetNextNumberId() const;
    void RenumberIds();
    void SortByNumberId();

    TResProject* Project() const { return FProject; }
    void SetModified();

private:
    friend class TResProject;
    friend class TResStringItem;  // keeps the index in step with its identifiers
    // Renumbering writes numbers without the duplicate check.
    void WriteNumberId(TResStringItem* item, int32_t numberId);

    TResProject* FProject;
    int32_t FNumberIdBase = 1;
    // Every string under its identifiers.
    TResStringIndex FIndex;
    bool FClosing = false;  // the strings go all at once, and the index with them
};

// The project root.
class TResProject : public platform::TComponent {
public:
    explicit TResProject(platform::TComponent* owner = nullptr);
    ~TResProject() override;
    std::string ClassName() const override { return "TResProject"; }

    TResLanguageList* Languages() const { return FLanguages; }
    void SetLanguages(TResLanguageList* value);
    TResStringList* Strings() const { return FStrings; }
    void SetStrings(TResStringList* value);

    const AnsiString& OutputDirectory() const { return FOutputDirectory; }
    void SetOutputDirectory(const AnsiString& value);
    const AnsiString& ConstFileName() const { return FConstFileName; }
    void SetConstFileName(const AnsiString& value);
    const AnsiString& StringIdPrefix() const { return FStringIdPrefix; }
    void SetStringIdPrefix(const AnsiString& value);
    const AnsiString& PtrIdPrefix() const { return FPtrIdPrefix; }
    void SetPtrIdPrefix(const AnsiString& value);
    const AnsiString& Comment() const { return FComment; }
    void SetComment(const AnsiString& value);

    bool Modified() const { return FModified; }
    void SetModified();
    const AnsiString& FileName() const { return FFileName; }
    // The new-project command starts from a clean state: no file name, no mark.
    void ClearModified() { FModified = false; }
    void ClearFileName() { FFileName.clear(); }

    // The project file (uProjectFile.cpp).
    void LoadFromFile(const AnsiString& fileName);
    void SaveToFile(const AnsiString& fileName);

    // The generated units (uProjectUnits.cpp).
    void SaveConstFile();
    void SaveResFile(TResLanguageItem* language);

private:
    TResLanguageList* FLanguages = nullptr;
    TResStringList* FStrings = nullptr;
    AnsiString FOutputDirectory;
    AnsiString FConstFileName;
    AnsiString FStringIdPrefix;
    AnsiString FPtrIdPrefix;
    AnsiString FComment;
    // Written only by a successful load or save of the project file.
    bool FModified = false;
    AnsiString FFileName;
};

}  // namespace lexmara
