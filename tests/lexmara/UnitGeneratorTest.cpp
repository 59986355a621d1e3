/*
 * Tests the two kinds of Pascal unit a project writes. The constant unit names each string's
 * number and pointer. Each language gets a resource unit holding an assembler lookup routine, its
 * offset tables and the string bytes. Each test gets a fresh temporary output folder and an EN
 * language from the fixture, saves through SaveConstFile or SaveResFile, reads the file back and
 * splits it on CR LF. It then compares whole files with stored fixtures, or single lines and
 * blocks. Scripted dialogs answer the overwrite question, and the later tests check that failed
 * saves leave any earlier unit byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lexmara/src/uProject.h"
#include "lexmara/src/uProjectUnits.h"
#include "platform/base/Dialogs.h"
#include "tests/support/FileSizeLimit.h"

using namespace lexmara;
using platform::TMsgDlgBtn;
using platform::TMsgDlgType;

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, with no line-end conversion.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the file's content with exactly these bytes.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The lines of a generated unit; every line, the last too, must end in CR LF.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each line is the text before the next CR LF. Text left after the last CR LF is reported as a
    // failure and dropped.
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text after the last CR LF: " << bytes.substr(start);
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    // An LF left inside a line means the file ends a line some way other than CR LF.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << "a bare LF inside: " << line;
    return lines;
}

// The lines from the first one equal to `from` up to, not including, the next empty one.
std::vector<std::string> BlockFrom(const std::vector<std::string>& lines, const std::string& from) {
    size_t i = 0;
    // If no line equals `from`, the index runs to the end and the block is empty.
    while (i < lines.size() && lines[i] != from)
        ++i;
    std::vector<std::string> block;
    // Stops at the first empty line, so a block ends where the unit leaves a blank line.
    for (; i < lines.size() && !lines[i].empty(); ++i)
        block.push_back(lines[i]);
    return block;
}

// Each test writes into its own folder under the system temp directory, made by mkdtemp and
// removed in TearDown, with EN added as the first language.
struct UnitGeneratorFixture : ::testing::Test {
    fs::path folder;
    // Tests read the questions it collected from messages and queue its answers in messageAnswers,
    // one per question.
    platform::TScriptedDialogs dialogs;
    TResProject project;
    TResLanguageItem* en = nullptr;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "units-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then names the created folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        project.SetOutputDirectory(folder.string());
        en = AddLanguage("EN");
    }
    void TearDown() override { fs::remove_all(folder); }

    TResLanguageItem* AddLanguage(const AnsiString& textId) {
        TResLanguageItem* language = project.Languages()->Add();
        language->SetTextId(textId);
        return language;
    }
    TResStringItem* AddString(const AnsiString& textId, int32_t number) {
        TResStringItem* item = project.Strings()->Add();
        item->SetTextId(textId);
        item->SetNumberId(number);
        return item;
    }
    // Adds a translation, ties it to the language, then sets its text.
    void Translate(TResStringItem* item, TResLanguageItem* language, const AnsiString& text) {
        TResStringConstItem* translation = item->StringConsts()->Add();
        translation->SetLanguage(language);
        translation->SetValue(text);
    }
    // These are the three strings of the stored fixtures: numbers 1, 3 and 12, one text with an
    // apostrophe and one with a CR LF inside.
    void AddExampleStrings() {
        Translate(AddString("Yes", 1), en, "Yes");
        Translate(AddString("DontSave", 3), en, "Don't save");
        Translate(AddString("TwoLines", 12), en, "Line one\r\nLine two");
    }
    std::vector<std::string> ConstLines() {
        project.SaveConstFile();
        return SplitCrLf(ReadBytes(folder / project.ConstFileName()));
    }
    // Saves the language's unit under its ResFileName in the folder and returns its lines.
    std::vector<std::string> ResLines(TResLanguageItem* language) {
        project.SaveResFile(language);
        return SplitCrLf(ReadBytes(folder / language->ResFileName));
    }
};

// SUITE_FIXTURES is a macro naming the folder of stored expected units.
std::string Fixture(const char* name) { return ReadBytes(fs::path(SUITE_FIXTURES) / name); }

}  // namespace

// ---- the worked examples, byte for byte ----

using UnitGenerator = UnitGeneratorFixture;

// The comparison is byte for byte, so any change in spacing, line ends or order breaks it.
TEST_F(UnitGenerator, ConstUnitOfThreeStringsMatchesFixture) {
    AddExampleStrings();
    project.SaveConstFile();
    EXPECT_EQ(ReadBytes(folder / "ResStr.pas"), Fixture("ResStr.pas"));
}

TEST_F(UnitGenerator, ResourceUnitOfThreeStringsMatchesFixture) {
    AddExampleStrings();
    project.SaveResFile(en);
    EXPECT_EQ(ReadBytes(folder / "ResStrEN.pas"), Fixture("ResStrEN.pas"));
}

// ---- the constant unit ----

TEST_F(UnitGenerator, ConstUnitWithoutStringsHasThirteenLines) {
    // Without strings both const sections are empty. The first would hold the sid constants and
    // the second the rsp pointers.
    const std::vector<std::string> expected = {"unit ResStr;", "", "interface", "", "uses RString;", "", "const",
                                               "", "const", "", "implementation", "", "end."};
    EXPECT_EQ(ConstLines(), expected);
}

// Names are padded to the longest one, here Long after the prefix. Numbers print with at least
// four hex digits and widen as needed, so 0x10000 gives $10000. With an empty pointer prefix, the
// unnamed string's pointer line keeps only padding before the equals sign.
TEST_F(UnitGenerator, ConstLinesPadNamesAndWidenLargeNumbers) {
    AddString("", 1);  // a new project's string: no name yet
    AddString("Long", 0x10000);
    AddString("Ab", 0x12345678);
    project.SetPtrIdPrefix("");
    const std::vector<std::string> lines = ConstLines();
    // With three strings the sid lines sit at indices 7 to 9 and the rsp lines at 12 to 14, after
    // the const headers and blank lines.
    const std::vector<std::string> sids(lines.begin() + 7, lines.begin() + 10);
    const std::vector<std::string> rsps(lines.begin() + 12, lines.begin() + 15);
    EXPECT_EQ(sids, (std::vector<std::string>{"  sid     = $0001;", "  sidLong = $10000;", "  sidAb   = $12345678;"}));
    EXPECT_EQ(rsps, (std::vector<std::string>{"       = PRString( Ptr( 0, $0001 ) );",
                                              "  Long = PRString( Ptr( 0, $10000 ) );",
                                              "  Ab   = PRString( Ptr( 0, $12345678 ) );"}));
}

// With one unnamed string the width is just the prefix, so no padding appears.
TEST_F(UnitGenerator, ConstUnitOfSingleUnnamedString) {
    AddString("", 1);
    const std::vector<std::string> lines = ConstLines();
    EXPECT_EQ(lines[7], "  sid = $0001;");
    EXPECT_EQ(lines[10], "  rsp = PRString( Ptr( 0, $0001 ) );");
}

// The unit name is the part after the last backslash, slash or colon, minus the final .pas. A name
// without .pas is kept whole, so dir.d/ResStr gives ResStr, and a.b.pas keeps a.b.
TEST(UnitNames, FromFileNames) {
    const struct {
        const char* fileName;
        const char* unitName;
    } cases[] = {
        {"ResStr.pas", "ResStr"}, {"Units\\ResStr.pas", "ResStr"}, {"Units/ResStr.pas", "ResStr"},
        {"C:ResStr.pas", "ResStr"}, {"a.b.pas", "a.b"},          {"ResStr", "ResStr"},
        {"dir.d/ResStr", "ResStr"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractUnitName(c.fileName), c.unitName) << c.fileName;
}

// PadRight only adds spaces up to the width and never shortens. RemoveLineFeeds drops every LF but
// keeps each CR, so CR LF becomes CR.
TEST(UnitTextRoutines, PadRightNeverCutsAndRemoveLineFeedsKeepsCr) {
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(PadRight("abcd", 4), "abcd");
    EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
    EXPECT_EQ(PadRight("", 0), "");
    EXPECT_EQ(RemoveLineFeeds("a\r\nb\n\nc\r"), "a\rbc\r");
}

// A slash is added only when the directory lacks one, so an empty directory gives a path from the
// root.
TEST(UnitPaths, DelimiterAppendedOnlyWhenMissing) {
    EXPECT_EQ(UnitFilePath("out", "ResStr.pas"), "out/ResStr.pas");
    EXPECT_EQ(UnitFilePath("out/", "ResStr.pas"), "out/ResStr.pas");
    EXPECT_EQ(UnitFilePath("", "ResStr.pas"), "/ResStr.pas");
    EXPECT_EQ(UnitFilePath("out", "Units/ResStr.pas"), "out/Units/ResStr.pas");
}

// A file name with a folder, or without .pas, still gives the bare unit name on the first line.
TEST_F(UnitGenerator, UnitNamesFollowFileNamesWithoutDotOrWithFolder) {
    fs::create_directory(folder / "Units");
    project.SetConstFileName("Units/Names.pas");
    en->ResFileName = "ResStrEN";
    EXPECT_EQ(ConstLines()[0], "unit Names;");
    EXPECT_EQ(ResLines(en)[0], "unit ResStrEN;");
}

// ---- the resource unit: head, ranges, tables, tail ----

TEST_F(UnitGenerator, ResourceUnitWithoutStringsHasThirtyOneLines) {
    // Without strings the routine holds only the entry, the @Null path and the exit. After @Exit,
    // DX is loaded with CS only when AX is nonzero, so an unknown ID returns a nil pointer. The
    // unit registers its getter under rsl followed by the language code.
    const std::vector<std::string> expected = {
        "unit ResStrEN;", "", "interface", "", "uses Objects;", "",
        "function StringGetter( AId: Word ): PString;", "", "implementation", "", "uses RString;", "",
        "function StringGetter( AId: Word ): PString; assembler;", "asm", "         MOV   BX, [AId]",
        "@Null:", "         XOR   AX, AX", "         JMP   @Exit", "", "", "@Exit:", "         XOR   DX, DX",
        "         OR    AX, AX", "         JZ    @Exit2", "         MOV   DX, CS", "@Exit2:", "end;", "", "begin",
        "  RSRegister( rslEN, StringGetter );", "end."};
    EXPECT_EQ(ResLines(en), expected);
}

struct RangeCase {
    const char* name;
    std::vector<int32_t> numbers;
    std::vector<std::string> blocks;  // every line from after the MOV BX line up to "@Null:"
};

// Each range subtracts its first number from BX and jumps to @Null below it. It then compares BX
// with the span, last minus first, and above it jumps on to the next range or to @Null. Inside a
// range, BX is doubled to index a table of word offsets with a hole for each missing number, and
// each DW line takes at most four entries. A gap of 7 stays in one range, as with 10 and 17, but a
// gap of 8 splits, as with 10 and 18.
TEST_F(UnitGenerator, RangesAndOffsetTables) {
    // An empty table slot as the unit writes it: a 0 followed by spaces.
    const std::string hole = "0             ";
    const std::vector<RangeCase> cases = {
        {"one string", {5},
         {"         SUB   BX, $0005", "         JL    @Null", "         CMP   BX, $0000", "         JG    @Null",
          "         SHL   BX, 1", "         MOV   AX, CS:[ OFFSET @Tab1 + BX ]", "         JMP   @Exit", "@Tab1:",
          "         DW    OFFSET @S0005", ""}},
        {"10 and 17 share a range", {10, 17},
         {"         SUB   BX, $000A", "         JL    @Null", "         CMP   BX, $0007", "         JG    @Null",
          "         SHL   BX, 1", "         MOV   AX, CS:[ OFFSET @Tab1 + BX ]", "         JMP   @Exit", "@Tab1:",
          "         DW    OFFSET @S000A, " + hole + ", " + hole + ", " + hole,
          "         DW    " + hole + ", " + hole + ", " + hole + ", OFFSET @S0011", ""}},
        {"10 and 18 lie apart", {10, 18},
         {"         SUB   BX, $000A", "         JL    @Null", "         CMP   BX, $0000", "         JG    @Range2",
          "         SHL   BX, 1", "         MOV   AX, CS:[ OFFSET @Tab1 + BX ]", "         JMP   @Exit", "@Tab1:",
          "         DW    OFFSET @S000A", "", "@Range2:", "         SUB   BX, $0008", "         JL    @Null",
          "         CMP   BX, $0000", "         JG    @Null", "         SHL   BX, 1",
          "         MOV   AX, CS:[ OFFSET @Tab2 + BX ]", "         JMP   @Exit", "@Tab2:",
          "         DW    OFFSET @S0012", ""}},
        {"five numbers, gaps under 8 chain on", {1, 3, 4, 5},
         {"         SUB   BX, $0001", "         JL    @Null", "         CMP   BX, $0004", "         JG    @Null",
          "         SHL   BX, 1", "         MOV   AX, CS:[ OFFSET @Tab1 + BX ]", "         JMP   @Exit", "@Tab1:",
          "         DW    OFFSET @S0001, " + hole + ", OFFSET @S0003, OFFSET @S0004",
          "         DW    OFFSET @S0005", ""}},
        {"numbers past 16 bits", {0xFFFF, 0x10000, 0x20000},
         {"         SUB   BX, $FFFF", "         JL    @Null", "         CMP   BX, $0001", "         JG    @Range2",
          "         SHL   BX, 1", "         MOV   AX, CS:[ OFFSET @Tab1 + BX ]", "         JMP   @Exit", "@Tab1:",
          "         DW    OFFSET @SFFFF, OFFSET @S10000", "", "@Range2:", "         SUB   BX, $10001",
          "         JL    @Null", "         CMP   BX, $0000", "         JG    @Null", "         SHL   BX, 1",
          "         MOV   AX, CS:[ OFFSET @Tab2 + BX ]", "         JMP   @Exit", "@Tab2:",
          "         DW    OFFSET @S20000", ""}},
        {"a negative number goes out as its 32-bit pattern", {-1, 2},
         {"         SUB   BX, $FFFFFFFF", "         JL    @Null", "         CMP   BX, $0003", "         JG    @Null",
          "         SHL   BX, 1", "         MOV   AX, CS:[ OFFSET @Tab1 + BX ]", "         JMP   @Exit", "@Tab1:",
          "         DW    OFFSET @SFFFFFFFF, " + hole + ", " + hole + ", OFFSET @S0002", ""}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own project so its numbers cannot collide with another case's.
        TResProject caseProject;
        caseProject.SetOutputDirectory(folder.string());
        TResLanguageItem* language = caseProject.Languages()->Add();
        language->SetTextId("EN");
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            TResStringItem* item = caseProject.Strings()->Add();
            item->SetTextId("S" + std::to_string(i));
            item->SetNumberId(c.numbers[i]);
        }
        // Removing the earlier case's unit keeps the overwrite question from being asked, since no
        // answers are queued.
        fs::remove(folder / "ResStrEN.pas");
        caseProject.SaveResFile(language);
        const std::vector<std::string> lines = SplitCrLf(ReadBytes(folder / "ResStrEN.pas"));
        ASSERT_GT(lines.size(), 15u);
        std::vector<std::string> blocks;
        // The lookup code starts after the first 15 lines, which end with the MOV BX line, and
        // runs up to @Null.
        for (size_t i = 15; i < lines.size() && lines[i] != "@Null:"; ++i)
            blocks.push_back(lines[i]);
        EXPECT_EQ(blocks, c.blocks);
    }
}

// ---- the resource unit: string data ----

struct DataCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // from the label line on
};

// Repeats a to z so long texts can be cut by position, and none of these letters is written as a
// code.
std::string Letters(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// Each string becomes a label made from its number, then a DB with its length byte, then quoted
// runs and $ codes, ending with 0. Per the cases, the apostrophe, tab, CR and 127 are written as
// codes, bytes 128 to 255 are quoted as they are, and LF is dropped. A line carries at most 59
// quoted letters or 13 codes, and a code that follows 58 letters still ends that line.
TEST_F(UnitGenerator, StringDataChunks) {
    std::string high;  // every byte from 128 to 255
    for (int c = 128; c < 256; ++c)
        high += static_cast<char>(c);
    const std::string codes30 = std::string(30, '\t');
    const std::string thirteenCodes = "$09, $09, $09, $09, $09, $09, $09, $09, $09, $09, $09, $09, $09";
    const std::string l59 = Letters(59), l70 = Letters(70);
    const std::string l256 = Letters(256);
    std::vector<DataCase> cases = {
        {"empty", "", {"@S0001:  DB   $00, 0"}},
        {"apostrophe is coded", "Don't", {"@S0001:  DB   $05, 'Don', $27, 't', 0"}},
        {"leading code", "\ta", {"@S0001:  DB   $02, $09, 'a', 0"}},
        {"line break keeps CR only", "a\r\nb", {"@S0001:  DB   $03, 'a', $0D, 'b', 0"}},
        {"127 coded, 128 to 255 quoted", "\x7F" + high.substr(0, 40),
         {"@S0001:  DB   $29, $7F, '" + high.substr(0, 40) + "', 0"}},
        {"59 letters fit the label line", l59, {"@S0001:  DB   $3B, '" + l59 + "', 0"}},
        {"60 letters", Letters(60),
         {"@S0001:  DB   $3C, '" + l59 + "'", "         DB   '" + Letters(60).substr(59) + "', 0"}},
        {"70 letters split 59 and 11", l70,
         {"@S0001:  DB   $46, '" + l59 + "'", "         DB   '" + l70.substr(59) + "', 0"}},
        {"30 codes split 13, 13, 4", codes30,
         {"@S0001:  DB   $1E, " + thirteenCodes, "         DB   " + thirteenCodes,
          "         DB   $09, $09, $09, $09, 0"}},
        {"a code takes the chunk past 60", Letters(58) + "'" + "abc",
         {"@S0001:  DB   $3E, '" + Letters(58) + "', $27", "         DB   'abc', 0"}},
    };
    // 255 and 256 bytes both carry the length byte $FF and all their bytes.
    for (size_t length : {size_t(255), size_t(256)}) {
        // Builds the expected lines: each carries 59 letters, and the last one ends with the
        // closing 0. The length byte stays $FF for both 255 and 256 bytes.
        DataCase c{length == 255 ? "255 bytes" : "256 bytes", l256.substr(0, length), {}};
        std::string line = "@S0001:  DB   $FF, ";
        for (size_t p = 0; p < length; p += 59) {
            if (p > 0)
                line = "         DB   ";
            line += "'" + c.text.substr(p, 59) + "'";
            if (p + 59 >= length)
                line += ", 0";
            c.lines.push_back(line);
        }
        cases.push_back(c);
    }
    // One string with a single EN translation, whose value each case replaces.
    TResStringItem* item = AddString("One", 1);
    Translate(item, en, "");
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        item->StringConsts()->Items(0)->SetValue(c.text);
        // Removing the earlier unit keeps the overwrite question from being asked.
        fs::remove(folder / "ResStrEN.pas");
        // Compares from the label line to the next blank line, so any extra data line would show.
        EXPECT_EQ(BlockFrom(ResLines(en), c.lines[0]), c.lines);
    }
}

// ---- texts along the chain of source languages ----

TEST_F(UnitGenerator, TextsFollowSourceLanguagesUntilATranslationOrTheEnd) {
    // CZ takes its text from DE, and DE from EN, whenever it has no translation of its own. The
    // search stops at the first translation found, even an empty one, so emptyCz in CZ gives
    // nothing although DE has text.
    TResLanguageItem* de = AddLanguage("DE");
    TResLanguageItem* cz = AddLanguage("CZ");
    cz->SetSourceLanguageId(de->ID());
    de->SetSourceLanguageId(en->ID());
    TResStringItem* onlyEn = AddString("OnlyEn", 1);
    Translate(onlyEn, en, "English");
    TResStringItem* emptyCz = AddString("EmptyCz", 2);
    Translate(emptyCz, cz, "");
    Translate(emptyCz, de, "Deutsch");
    TResStringItem* none = AddString("None", 3);

    EXPECT_EQ(TextInLanguage(onlyEn, cz), "English") << "two steps along the chain";
    EXPECT_EQ(TextInLanguage(emptyCz, cz), "") << "an empty translation ends the search";
    EXPECT_EQ(TextInLanguage(emptyCz, de), "Deutsch");
    EXPECT_EQ(TextInLanguage(emptyCz, en), "") << "EN has no source language";
    EXPECT_EQ(TextInLanguage(none, cz), "");

    // The CZ unit writes the chained English text for string 1, and an empty string, length $00
    // and 0, for the other two.
    const std::vector<std::string> data = BlockFrom(ResLines(cz), "@S0001:  DB   $07, 'English', 0");
    EXPECT_EQ(data, (std::vector<std::string>{"@S0001:  DB   $07, 'English', 0", "@S0002:  DB   $00, 0",
                                              "@S0003:  DB   $00, 0"}));
}

// The source languages loop from EN to DE to CZ and back to DE, and XX names itself. The lookup
// must still end. A string with no translation on the loop gives empty text, and one translated in
// CZ is still found from EN. XX never reaches CZ.
TEST_F(UnitGenerator, SourceLanguageCycleEndsWithEmptyText) {
    TResLanguageItem* de = AddLanguage("DE");
    TResLanguageItem* cz = AddLanguage("CZ");
    en->SetSourceLanguageId(de->ID());
    de->SetSourceLanguageId(cz->ID());
    cz->SetSourceLanguageId(de->ID());
    TResStringItem* item = AddString("Lost", 1);
    TResStringItem* inCz = AddString("InCz", 2);
    Translate(inCz, cz, "Cesky");
    EXPECT_EQ(TextInLanguage(item, en), "");
    EXPECT_EQ(TextInLanguage(inCz, en), "Cesky");
    TResLanguageItem* self = AddLanguage("XX");
    self->SetSourceLanguageId(self->ID());
    EXPECT_EQ(TextInLanguage(inCz, self), "");
    EXPECT_EQ(BlockFrom(ResLines(en), "@S0001:  DB   $00, 0"),
              (std::vector<std::string>{"@S0001:  DB   $00, 0", "@S0002:  DB   $05, 'Cesky', 0"}));
}

// A translation with language ID 99 makes the save fail an assertion. With no earlier unit, no
// file is created. With an earlier unit and overwrite confirmed, its bytes stay as they were and
// the folder holds only that file.
TEST_F(UnitGenerator, TranslationOfUnknownLanguageStopsAndKeepsThePreviousUnit) {
    TResStringItem* item = AddString("Broken", 1);
    item->StringConsts()->Add()->SetLanguageId(99);
    EXPECT_THROW(project.SaveResFile(en), platform::EAssertionFailed);
    EXPECT_FALSE(fs::exists(folder / "ResStrEN.pas")) << "no unit that stops half-way";
    WriteBytes(folder / "ResStrEN.pas", "previous unit\r\n");
    dialogs.messageAnswers = {platform::mrYes};
    EXPECT_THROW(project.SaveResFile(en), platform::EAssertionFailed);
    EXPECT_EQ(ReadBytes(folder / "ResStrEN.pas"), "previous unit\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "nothing left beside it";
}

// ---- the overwrite question and file errors ----

TEST_F(UnitGenerator, ExistingUnitAsksAndNoLeavesItUntouched) {
    // The two existing units are declined and kept as they were. DE has no file yet, so it is
    // written without a question, and exactly two questions are asked, in the order of the saves.
    AddExampleStrings();
    TResLanguageItem* de = AddLanguage("DE");
    WriteBytes(folder / "ResStr.pas", "keep const");
    WriteBytes(folder / "ResStrEN.pas", "keep en");
    dialogs.messageAnswers = {platform::mrNo, platform::mrNo};
    project.SaveConstFile();
    project.SaveResFile(en);
    project.SaveResFile(de);  // no file yet: no question

    ASSERT_EQ(dialogs.messages.size(), 2u);
    const platform::TMessageRequest& question = dialogs.messages[0];
    EXPECT_EQ(question.text, "File " + (folder / "ResStr.pas").string() + " exists. Overwrite ?");
    // The question is an information box with Yes and No, where Yes is the default and Escape
    // answers No.
    EXPECT_EQ(question.kind, TMsgDlgType::mtInformation);
    EXPECT_EQ(question.buttons, (std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    EXPECT_EQ(question.defaultButton, TMsgDlgBtn::mbYes);
    EXPECT_EQ(question.escapeResult, platform::mrNo);
    EXPECT_EQ(dialogs.messages[1].text, "File " + (folder / "ResStrEN.pas").string() + " exists. Overwrite ?");
    EXPECT_EQ(ReadBytes(folder / "ResStr.pas"), "keep const");
    EXPECT_EQ(ReadBytes(folder / "ResStrEN.pas"), "keep en");
    EXPECT_EQ(SplitCrLf(ReadBytes(folder / "ResStrDE.pas")).front(), "unit ResStrDE;");
}

// None of the 5000 old bytes may remain past the end of the new unit.
TEST_F(UnitGenerator, YesReplacesTheWholeFile) {
    AddExampleStrings();
    WriteBytes(folder / "ResStrEN.pas", std::string(5000, 'x'));
    dialogs.messageAnswers = {platform::mrYes};
    project.SaveResFile(en);
    EXPECT_EQ(ReadBytes(folder / "ResStrEN.pas"), Fixture("ResStrEN.pas"));
}

// The output directory is relative and roundabout, but the question must show the full path to the
// file in the folder. The working directory is restored before any assertion can end the test.
TEST_F(UnitGenerator, QuestionShowsTheFullPathOfARelativeDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    fs::create_directory(folder / "sub");
    project.SetOutputDirectory("./sub/../.");
    WriteBytes(folder / "ResStr.pas", "old");
    dialogs.messageAnswers = {platform::mrNo};
    project.SaveConstFile();
    fs::current_path(previous);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "File " + (folder / "ResStr.pas").string() + " exists. Overwrite ?");
}

// The message reads Cannot create file, then the path as UnitFilePath builds it, a newline and the
// system's reason. A directory in place of the file raises this error instead of an overwrite
// question.
TEST_F(UnitGenerator, UncreatableFileRaisesWithThePathAsBuilt) {
    const struct {
        AnsiString directory;
        AnsiString fileName;
        const char* reason;
    } cases[] = {
        {folder.string() + "/missing", "ResStr.pas", "No such file or directory"},
        {folder.string() + "/", "Units", "Is a directory"},
    };
    fs::create_directory(folder / "Units");
    for (const auto& c : cases) {
        project.SetOutputDirectory(c.directory);
        project.SetConstFileName(c.fileName);
        // The resource unit uses the same name, so both generators meet the same error.
        en->ResFileName = c.fileName;
        const AnsiString path = UnitFilePath(c.directory, c.fileName);
        for (int generator = 0; generator < 2; ++generator) {
            try {
                generator == 0 ? project.SaveConstFile() : project.SaveResFile(en);
                ADD_FAILURE() << "no error for " << path;
            } catch (const platform::Exception& e) {
                EXPECT_EQ(e.Message(), "Cannot create file " + path + "\n" + c.reason);
            }
        }
    }
    EXPECT_TRUE(dialogs.messages.empty()) << "a folder is no existing file to ask about";
}

// /dev/full opens but fails every write with no space left, so both saves must raise a stream
// write error instead of returning. Yes answers the overwrite question each save asks, since the
// file exists.
TEST_F(UnitGenerator, FullDiskIsReportedNotPassedOver) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    AddExampleStrings();
    project.SetOutputDirectory("/dev");
    project.SetConstFileName("full");
    en->ResFileName = "full";
    dialogs.messageAnswers = {platform::mrYes, platform::mrYes};
    for (int generator = 0; generator < 2; ++generator) {
        try {
            generator == 0 ? project.SaveConstFile() : project.SaveResFile(en);
            ADD_FAILURE() << "a refused write passed for success";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), "Stream write error\nNo space left on device");
        }
    }
}

// With 300 translated strings the units outgrow 4096 bytes, so the size limit makes each write
// fail part-way. Both saves must raise, the earlier units must keep their bytes, and no partial
// file may remain. Four answers cover both the limited and the later saves.
TEST_F(UnitGenerator, AFailedWriteKeepsThePreviousUnitsByteForByte) {
    for (int i = 0; i < 300; ++i)
        Translate(AddString("String" + std::to_string(i), i + 1), en, "A text of a usual length, " + std::to_string(i));
    const std::string previousConst = "unit ResStr;\r\n\r\n{ the previous constant unit }\r\n";
    const std::string previousRes = "unit ResStrEN;\r\n\r\n{ the previous resource unit }\r\n";
    WriteBytes(folder / "ResStr.pas", previousConst);
    WriteBytes(folder / "ResStrEN.pas", previousRes);
    dialogs.messageAnswers = {platform::mrYes, platform::mrYes, platform::mrYes, platform::mrYes};
    std::vector<std::string> messages;
    {
        // A file size limit makes the writes fail part-way, as a full disk would.
        const testsupport::FileSizeLimit limit(4096);
        for (int generator = 0; generator < 2; ++generator) {
            try {
                generator == 0 ? project.SaveConstFile() : project.SaveResFile(en);
                // An empty entry records a save that did not fail, so that save shows up in the
                // comparison below.
                messages.push_back("");
            } catch (const platform::Exception& e) {
                messages.push_back(e.Message());
            }
        }
    }
    EXPECT_EQ(messages, (std::vector<std::string>(2, "Stream write error\nFile too large")));
    EXPECT_EQ(ReadBytes(folder / "ResStr.pas"), previousConst);
    EXPECT_EQ(ReadBytes(folder / "ResStrEN.pas"), previousRes);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2) << "no half-written unit beside them";
    // Without the limit the same project writes both units in full.
    project.SaveConstFile();
    project.SaveResFile(en);
    // With the limit lifted, the same project writes a resource unit past 4096 bytes and a
    // complete constant unit.
    EXPECT_GT(ReadBytes(folder / "ResStrEN.pas").size(), 4096u);
    EXPECT_EQ(SplitCrLf(ReadBytes(folder / "ResStr.pas")).back(), "end.");
}
