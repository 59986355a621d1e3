#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Classes.h"
#include "platform/base/Exception.h"
#include "platform/base/Graphics.h"
#include "shared/uIdentifierIndex.h"

namespace pixvane {

using platform::AnsiString;

// The bitmap model's own errors; the message names the offending value.
class EPrjError : public platform::Exception {
public:
    using Exception::Exception;
};

// Kept in the project file only; nothing compresses anything.
enum TCompressMethod : uint8_t { cpmNone, cpmRLE, cpmLZW };

class TProject;
class TPrjSection;
class TPrjPicture;

class TPrjPictureCollection : public platform::TTypedCollection<TPrjPicture> {
public:
    TPrjPictureCollection();
    ~TPrjPictureCollection() override;
    std::string ClassName() const override { return "TPrjPictureCollection"; }

    TPrjSection* Section() const { return FSection; }
    void SetModified();

protected:
    // Every bitmap that joins or leaves the list marks the project modified.
    void Notify(platform::TCollectionItem* item, platform::TCollectionNotification action) override;

private:
    friend class TPrjSection;
    friend class TPrjPicture;  // keeps the indexes in step with its identifiers
    // The index that checks the TextIds of this list's bitmaps: the whole
    // project's while the section lies in a section list, the section's own
    // otherwise, none without a section.
    shared::TTextIdIndex<TPrjPicture>* TextIdScope();
    // Puts every bitmap of the list into its TextId scope.
    void EnterTextIdScope();

    TPrjSection* FSection = nullptr;
    shared::TNumberIdIndex<TPrjPicture> FNumberIds;
    // Made when first asked for: sections lie in a section list.
    std::unique_ptr<shared::TTextIdIndex<TPrjPicture>> FSectionTextIds;
};

class TPrjSectionCollection : public platform::TTypedCollection<TPrjSection> {
public:
    TPrjSectionCollection();
    ~TPrjSectionCollection() override;
    std::string ClassName() const override { return "TPrjSectionCollection"; }

    TProject* Project() const { return FProject; }
    void SetModified();

private:
    friend class TProject;
    friend class TPrjSection;  // keeps the indexes in step with its name
    friend class TPrjPictureCollection;
    TProject* FProject = nullptr;
    shared::TTextIdIndex<TPrjSection> FNames;
    // The TextIds of the bitmaps of every section of the list.
    shared::TTextIdIndex<TPrjPicture> FPictureTextIds;
};

// One bitmap of a section, with its identifiers, options and picture, and
// the data block built from the picture on first request.
class TPrjPicture : public platform::TCollectionItem {
public:
    explicit TPrjPicture(platform::TCollection* collection);
    ~TPrjPicture() override;
    std::string ClassName() const override { return "TPrjPicture"; }
    std::string DisplayName() const override { return GetDisplayName(); }
    std::string GetDisplayName() const;

    const AnsiString& TextId() const { return FTextId; }
    void SetTextId(const AnsiString& value);
    int32_t NumberId() const { return FNumberId; }
    void SetNumberId(int32_t value);
    const AnsiString& Comment() const { return FComment; }
    void SetComment(const AnsiString& value);
    TCompressMethod CompressMethod() const { return FCompressMethod; }
    void SetCompressMethod(TCompressMethod value);
    bool GenIdConst() const { return FGenIdConst; }
    void SetGenIdConst(bool value);
    platform::TPicture* Picture() const { return FPicture.get(); }
    // Takes ownership of the picture given.
    void SetPicture(platform::TPicture* value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    uint8_t TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(uint8_t value);

    // The data block: width, height and format code as 16-bit words, then
    // the pixel rows top row first, packed without padding.
    const uint8_t* BitmapData() { return GetBitmapData(); }
    int32_t BitmapSize() { return GetBitmapSize(); }
    const uint8_t* GetBitmapData();
    int32_t GetBitmapSize();
    void BuildBitmapData();
    void FreeBitmapData();

    TPrjPictureCollection* PictureList() const;
    void SetModified();

private:
    AnsiString FTextId;
    int32_t FNumberId = 0;
    AnsiString FComment;
    TCompressMethod FCompressMethod = cpmNone;
    bool FGenIdConst = false;
    std::unique_ptr<platform::TPicture> FPicture;
    bool FTransparent = false;
    uint8_t FTransparentColor = 0;
    std::unique_ptr<uint8_t[]> FBitmapData;
    int32_t FBitmapSize = 0;
};

class TPrjSection : public platform::TCollectionItem {
public:
    explicit TPrjSection(platform::TCollection* collection);
    ~TPrjSection() override;
    std::string ClassName() const override { return "TPrjSection"; }
    std::string DisplayName() const override { return GetDisplayName(); }
    std::string GetDisplayName() const;

    const AnsiString& Name() const { return FName; }
    void SetName(const AnsiString& value);
    const AnsiString& Comment() const { return FComment; }
    void SetComment(const AnsiString& value);
    bool Simple() const { return FSimple; }
    void SetSimple(bool value);
    TPrjPictureCollection* Pictures() const { return FPictures.get(); }
    // Takes ownership of the list given.
    void SetPictures(TPrjPictureCollection* value);

    int32_t GetBitmapCount() const;
    // Builds every data block not yet built; the first that fails ends the sum.
    int64_t GetBitmapSize() const;

    TPrjSectionCollection* SectionList() const;
    void SetModified();

private:
    AnsiString FName;
    AnsiString FComment;
    bool FSimple = false;
    std::unique_ptr<TPrjPictureCollection> FPictures;
};

// Local time for the header of the generated unit; tests fix it.
using TLocalClock = std::function<std::tm()>;
// A null clock restores the system's local time.
void SetGeneratorClock(TLocalClock clock);
// The date and time as the user's locale writes them: short date, a blank, long time.
std::string FormatLocalDateTime(const std::tm& time);

class TProject : public platform::TComponent {
public:
    TProject();
    ~TProject() override;
    std::string ClassName() const override { return "TProject"; }

    void Clear();

    const AnsiString& UnitName() const { return FUnitName; }
    void SetUnitName(const AnsiString& value) { FUnitName = value; }
    const AnsiString& Comment() const { return FComment; }
    void SetComment(const AnsiString& value);
    TPrjSectionCollection* Sections() const { return FSections.get(); }
    // Takes ownership of the list given.
    void SetSections(TPrjSectionCollection* value);

    int32_t GetBitmapCount() const;
    int64_t GetBitmapSize() const;

    // The ".prj" project file (uProjectFile.cpp). Both set FFileName and
    // clear FModified only when they succeed; a failed save keeps the
    // previous file.
    void SaveToFile(const AnsiString& fileName);
    void LoadFromFile(const AnsiString& fileName);
    // Writes the bitmap unit of the project (uProjectPas.cpp).
    void SaveAsPas(const std::string& fileName);

    AnsiString FFileName;
    bool FModified = false;

private:
    AnsiString FUnitName;
    AnsiString FComment;
    std::unique_ptr<TPrjSectionCollection> FSections;
};

}  // namespace pixvane
