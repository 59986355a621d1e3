/*
 * Registers, once per process, how the string model's classes map to named properties of the
 * component text form, then loads and saves a whole project through that form. The registration
 * sits in a static local's initializer, so only the first call builds the descriptions and later
 * calls do nothing. LoadFromFile and SaveToFile both call it before touching the file, so the
 * descriptions always exist when reading or writing starts. After either succeeds, the project
 * keeps the file name and counts as unmodified.
 */
#include "lexmara/src/uProjectFile.h"

#include "lexmara/src/uProject.h"
#include "shared/uPropertyInfo.h"
#include "shared/uTextForm.h"

namespace lexmara {

// The order of each class's properties is the order of the lines in the file.
void DescribeProjectClasses() {
    // C++ runs a static local's initializer exactly once, even with concurrent first callers; the
    // returned flag exists only to carry that one run.
    static const bool described = [] {
        shared::Describe<TResLanguageItem>()
            .Text("TextId", &TResLanguageItem::TextId, &TResLanguageItem::SetTextId)
            .Integer("SourceLanguageId", &TResLanguageItem::SourceLanguageId,
                     &TResLanguageItem::SetSourceLanguageId)
            .Default(-1)
            .Boolean("Visible", &TResLanguageItem::Visible)
            .Text("ResFileName", &TResLanguageItem::ResFileName);

        shared::Describe<TResStringConstItem>()
            .Text("Value", &TResStringConstItem::Value, &TResStringConstItem::SetValue)
            .Integer("LanguageId", &TResStringConstItem::LanguageId, &TResStringConstItem::SetLanguageId)
            .Default(-1);

        shared::Describe<TResStringItem>()
            .Text("TextId", &TResStringItem::TextId, &TResStringItem::SetTextId)
            .Integer("NumberId", &TResStringItem::NumberId, &TResStringItem::SetNumberId)
            .Boolean("Standard", &TResStringItem::Standard, &TResStringItem::SetStandard)
            .Default(false)
            .Boolean("FixedId", &TResStringItem::FixedId, &TResStringItem::SetFixedId)
            .Default(false)
            .Object("StringConsts", &TResStringItem::StringConsts);

        shared::Describe<TResStringList>()
            .Integer("NumberIdBase", &TResStringList::NumberIdBase, &TResStringList::SetNumberIdBase);

        shared::Describe<TResProject>()
            .Object("Languages", &TResProject::Languages)
            .Object("Strings", &TResProject::Strings)
            .Text("OutputDirectory", &TResProject::OutputDirectory, &TResProject::SetOutputDirectory)
            .Text("ConstFileName", &TResProject::ConstFileName, &TResProject::SetConstFileName)
            .Text("StringIdPrefix", &TResProject::StringIdPrefix, &TResProject::SetStringIdPrefix)
            .Text("PtrIdPrefix", &TResProject::PtrIdPrefix, &TResProject::SetPtrIdPrefix)
            .Text("Comment", &TResProject::Comment, &TResProject::SetComment);
        return true;
    }();
    (void)described;
}

void TResProject::LoadFromFile(const AnsiString& fileName) {
    DescribeProjectClasses();
    // If loading throws, the two assignments below are skipped, so the file name and modified flag
    // keep their earlier values.
    shared::LoadComponentTextFile(fileName, *this);
    FFileName = fileName;
    FModified = false;
}

void TResProject::SaveToFile(const AnsiString& fileName) {
    DescribeProjectClasses();
    // A failed write likewise leaves the old file name and the modified flag untouched.
    shared::SaveComponentTextFile(*this, fileName);
    FFileName = fileName;
    FModified = false;
}

}  // namespace lexmara
