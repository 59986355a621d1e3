/*
 * Registers the published properties of the project, section and bitmap classes with the shared
 * text-form description, and reads and writes a project through it. Registration runs once, and
 * LoadFromFile and SaveToFile each call it first so the descriptions exist before the text form
 * walks a TProject. A picture's image travels as a binary defined property.
 */
#include "pixvane/src/uProjectFile.h"

#include <optional>

#include "pixvane/src/uProject.h"
#include "shared/uPropertyInfo.h"
#include "shared/uTextForm.h"

namespace pixvane {

namespace {

// The picture's stored form: its graphic's class name and file image.
std::optional<shared::TTextValue> WritePictureData(const platform::TPicture& picture) {
    // An empty picture yields no value, so its Data line is left out.
    if (!picture.HasData())
        return std::nullopt;
    return shared::TTextValue::OfBinary(picture.WriteData());
}

void ReadPictureData(platform::TPicture& picture, const shared::TTextValue& value) {
    // Any value kind other than Binary is reported through InvalidPropertyValue.
    if (value.Kind != shared::TValueKind::Binary)
        shared::InvalidPropertyValue();
    picture.ReadData(value.Bytes.data(), value.Bytes.size());
}

}  // namespace

// The order of each class's properties is the order of the lines in the file;
// no property declares a default, so every ordinal one is always written.
void DescribeProjectClasses() {
    // A function-local static initialised by a lambda, so the registration runs exactly once
    // however often this is called.
    static const bool described = [] {
        shared::Describe<platform::TPicture>().Defined("Data", WritePictureData, ReadPictureData);

        shared::Describe<TPrjPicture>()
            .Text("TextId", &TPrjPicture::TextId, &TPrjPicture::SetTextId)
            .Integer("NumberId", &TPrjPicture::NumberId, &TPrjPicture::SetNumberId)
            .Text("Comment", &TPrjPicture::Comment, &TPrjPicture::SetComment)
            .Enumeration("CompressMethod", {"cpmNone", "cpmRLE", "cpmLZW"}, &TPrjPicture::CompressMethod,
                         &TPrjPicture::SetCompressMethod)
            .Boolean("GenIdConst", &TPrjPicture::GenIdConst, &TPrjPicture::SetGenIdConst)
            .Object("Picture", &TPrjPicture::Picture)
            .Boolean("Transparent", &TPrjPicture::Transparent, &TPrjPicture::SetTransparent)
            .Integer("TransparentColor", &TPrjPicture::TransparentColor, &TPrjPicture::SetTransparentColor);

        shared::Describe<TPrjSection>()
            .Text("Name", &TPrjSection::Name, &TPrjSection::SetName)
            .Text("Comment", &TPrjSection::Comment, &TPrjSection::SetComment)
            .Boolean("Simple", &TPrjSection::Simple, &TPrjSection::SetSimple)
            .Object("Pictures", &TPrjSection::Pictures);

        shared::Describe<TProject>()
            .Text("UnitName", &TProject::UnitName, &TProject::SetUnitName)
            .Text("Comment", &TProject::Comment, &TProject::SetComment)
            .Object("Sections", &TProject::Sections);
        return true;
    }();
    (void)described;
}

void TProject::LoadFromFile(const AnsiString& fileName) {
    DescribeProjectClasses();
    // Loading goes through the setters, so a duplicate name or identifier in the file raises
    // EPrjError before FFileName and FModified change.
    shared::LoadComponentTextFile(fileName, *this);
    FFileName = fileName;
    FModified = false;
}

void TProject::SaveToFile(const AnsiString& fileName) {
    DescribeProjectClasses();
    shared::SaveComponentTextFile(*this, fileName);
    FFileName = fileName;
    FModified = false;
}

}  // namespace pixvane
