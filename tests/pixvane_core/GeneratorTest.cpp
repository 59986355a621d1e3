/*
 * Checks the Pascal unit that TProject::SaveAsPas writes, down to the byte. Each test builds a
 * project in memory with the testprj builders, saves it into a fresh temporary directory and
 * compares the text it reads back with a fixture file or with expected substrings. SetUp fixes the
 * date line and TearDown clears the generator clock, so the output never depends on when or where
 * the suite runs. The last tests make SaveAsPas throw and check what is left on disk and in the
 * project afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pixvane/src/uProject.h"
#include "tests/pixvane_core/ProjectBuilder.h"
#include "tests/support/TempDir.h"

using namespace pixvane;
using testprj::AddBitmap;
using testprj::AddSection;
using testprj::MakePicture;

namespace {

// Each test gets its own TempDir, so a file written by one test can never satisfy a check in
// another.
class BitmapUnit : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this, the date line would carry the real clock and locale, and no byte-for-byte
        // comparison could pass.
        testprj::FixDateLine();
    }
    // Running this in TearDown clears the fixed clock even when a failed assertion ends the test
    // early.
    void TearDown() override { SetGeneratorClock(nullptr); }

    // Each call overwrites the same file, so one test can generate several times from a changing
    // project and compare each result.
    std::string Generate(TProject& project) {
        const std::string file = dir.File("BmpRsrc.pas");
        project.SaveAsPas(file);
        return testsupport::ReadAll(file);
    }

    testsupport::TempDir dir;
};

// Builds the project behind the worked_example.pas fixture: a Simple section "Logo", a section
// "Icons" with the comment "toolbar" whose bitmaps are numbered 2, 1 and 6 in collection order,
// and an empty section "Spare".
void BuildWorkedExample(TProject& project) {
    AddSection(project, "Logo", "", true);
    AddBitmap(project.Sections()->Items(0), "Logo", 0, MakePicture(2, 2, 8, {{1, 2}, {3, 4}}));
    TPrjSection* icons = AddSection(project, "Icons", "toolbar");
    AddBitmap(icons, "Save", 2, MakePicture(8, 1, 1, {{60}}), true);
    AddBitmap(icons, "OpenFile", 1, MakePicture(8, 2, 1, {{255}, {129}}), true)->SetComment("folder");
    TPrjPicture* close =
        AddBitmap(icons, "Close", 6, MakePicture(7, 2, 8, {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13}}));
    close->SetTransparent(true);
    close->SetTransparentColor(15);
    AddSection(project, "Spare");
}

TEST_F(BitmapUnit, WorkedExampleByteForByte) {
    TProject project;
    BuildWorkedExample(project);
    // Building the project sets FModified, so it is cleared here to show that saving neither sets
    // it nor touches FFileName.
    project.FModified = false;
    project.FFileName = "icons.prj";
    // The fixture holds CRLF line ends, and the comparison is exact.
    EXPECT_EQ(Generate(project), testsupport::ReadAll(SUITE_FIXTURES "/worked_example.pas"));
    EXPECT_FALSE(project.FModified);
    EXPECT_EQ(project.FFileName, "icons.prj");
}

// Returns the first 16 CRLF-terminated lines of the worked example. These are the lines that the
// tests below expect to open every unit, whatever its sections hold.
std::string Frame() {
    const std::string example = testsupport::ReadAll(SUITE_FIXTURES "/worked_example.pas");
    size_t at = 0;
    for (int line = 0; line < 16; ++line)
        at = example.find("\r\n", at) + 2;
    return example.substr(0, at);
}

TEST_F(BitmapUnit, ProjectWithoutSectionsIsTheFrameAlone) {
    TProject project;
    // A project with no sections gets only the frame, implementation and end.
    EXPECT_EQ(Generate(project), Frame() + "\r\nimplementation\r\n\r\nend.\r\n");
    // One section with no bitmaps adds exactly one empty line before end.
    project.Sections()->Add();
    EXPECT_EQ(Generate(project), Frame() + "\r\nimplementation\r\n\r\n\r\nend.\r\n")
        << "a section without bitmaps leaves only its empty line";
}

TEST_F(BitmapUnit, DateLineFollowsTheLocaleAndTheClock) {
    TProject project;
    project.SetComment("made } here");
    // With FixDateLine, the date line reads 12/15/26 18:30:05. The project comment comes after a
    // lone "{" line, and the "}" inside it is written unchanged.
    const std::string unit = Generate(project);
    EXPECT_NE(unit.find("\r\n{ 12/15/26 18:30:05\r\n{\r\n{ made } here\r\n"), std::string::npos);
}

// A case builds one section S and lists texts that the unit must and must not hold.
struct UnitCase {
    const char* name;
    std::function<void(TPrjSection*)> build;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Pixel bytes run 1 to width, so data lines read $01, $02 and so on. The pixel-byte cases show
// that a DB line holds 13 bytes: 13 fit one line, 14 split as 13 and 1, and 26 make two full
// lines.
platform::TPicture* EightBitRow(int width) {
    testprj::Bytes row;
    for (int i = 0; i < width; ++i)
        row.push_back(static_cast<uint8_t>(i + 1));
    return MakePicture(width, 1, 8, {row});
}

// This zero test appears in the function only when the offset table holds a 0 entry for a missing
// number.
const char kHoleCheck[] = "        OR    AX, AX\r\n        JZ    @Null\r\n";

// A table starts at the lowest number, SUB BX subtracts it, and CMP BX compares against highest
// minus lowest. DW lines hold five entries.
std::vector<UnitCase> UnitCases() {
    return {
        // New bitmaps all start at number 0; the unit is still written, each
        // bitmap taking its own slot in sorted order.
        {"repeated numbers 0, 0, 1",
         [](TPrjSection* s) {
             // Sorted, the bitmaps are A(0), B(0), C(1). The expected text has both slots of the
             // span 0 to 1 pointing at @0, and C's block @1 written but never referenced. No slot
             // is 0, so there is no zero test.
             AddBitmap(s, "A", 0);
             AddBitmap(s, "B", 0);
             AddBitmap(s, "C", 1);
         },
         {"@Tab:\r\n        DW    OFFSET @0, OFFSET @0\r\n@0:\r\n", "@1:\r\n"},
         {kHoleCheck, "OFFSET @1"}},
        {"no identifier constants: no constant block, still table and data",
         [](TPrjSection* s) {
             // No bitmap asks for a constant, so the word const must not appear anywhere.
             AddBitmap(s, "A", 1);
             AddBitmap(s, "B", 2);
         },
         {"        DW    OFFSET @1, OFFSET @2\r\n@1:\r\n", "@2:\r\n"},
         {"const"}},
        {"one bitmap without Simple gets a table of one",
         [](TPrjSection* s) { AddBitmap(s, "A", 5); },
         {"function GetSBitmap( AId: Integer ): PBitmap;\r\n", "        SUB   BX, 5\r\n", "        CMP   BX, 0\r\n",
          "@Tab:\r\n        DW    OFFSET @5\r\n@5:\r\n"},
         {kHoleCheck}},
        {"Simple with one bitmap",
         [](TPrjSection* s) {
             s->SetSimple(true);
             // Simple with exactly one bitmap gives a parameterless function that returns @Bitmap
             // directly, with no AId and no numbered label.
             AddBitmap(s, "A", 5);
         },
         {"function GetSBitmap: PBitmap;\r\n", "function GetSBitmap: PBitmap; assembler;\r\nasm\r\n"
                                               "        MOV   AX, OFFSET @Bitmap\r\n        MOV   DX, CS\r\n"
                                               "        JMP   @Exit\r\n@Bitmap:\r\n"},
         {"AId", "@5:"}},
        {"Simple with two bitmaps changes nothing",
         [](TPrjSection* s) {
             // With two bitmaps, Simple is ignored and the AId form is written.
             s->SetSimple(true);
             AddBitmap(s, "A", 1);
             AddBitmap(s, "B", 2);
         },
         {"function GetSBitmap( AId: Integer ): PBitmap;\r\n\r\nimplementation",
          "function GetSBitmap( AId: Integer ): PBitmap; assembler;"},
         {"@Bitmap"}},
        {"section comment before declaration and function",
         [](TPrjSection* s) {
             // The comment goes into the const header as "{ S, tools }" and onto its own line
             // before both the declaration and the assembler body.
             s->SetComment("tools");
             AddBitmap(s, "A", 1, nullptr, true);
         },
         {"const { S, tools }\r\n", "{ tools }\r\nfunction GetSBitmap( AId: Integer ): PBitmap;\r\n",
          "{ tools }\r\nfunction GetSBitmap( AId: Integer ): PBitmap; assembler;\r\n"},
         {}},
        {"empty section comment",
         [](TPrjSection* s) { AddBitmap(s, "A", 1, nullptr, true); },
         {"const { S}\r\n  A    =   1;\r\n\r\n"},
         {"{  }"}},
        {"a long identifier with a constant widens its section",
         [](TPrjSection* s) {
             // Names are padded to the longest name that has a constant, here LongerName at 10
             // characters. Numbers are right-aligned in three columns. A bitmap without a constant
             // does not appear at all.
             AddBitmap(s, "Ab", 1, nullptr, true)->SetComment("first");
             AddBitmap(s, "LongerName", 2, nullptr, true);
             AddBitmap(s, "WithoutAnyConstant", 3);
         },
         {"  Ab         =   1; { first }\r\n  LongerName =   2;\r\n\r\n"},
         {"WithoutAnyConstant"}},
        {"numbers 1 2 3 have no holes",
         [](TPrjSection* s) {
             // Added as 3, 1, 2, the table still lists 1, 2, 3.
             AddBitmap(s, "A", 3);
             AddBitmap(s, "B", 1);
             AddBitmap(s, "C", 2);
         },
         {"        DW    OFFSET @1, OFFSET @2, OFFSET @3\r\n@1:\r\n"},
         {kHoleCheck}},
        {"numbers 1 and 3 have a hole",
         [](TPrjSection* s) {
             // The missing 2 becomes a 0 entry, and the zero test is emitted.
             AddBitmap(s, "A", 1);
             AddBitmap(s, "B", 3);
         },
         {kHoleCheck, "        DW    OFFSET @1, 0, OFFSET @3\r\n@1:\r\n"},
         {}},
        {"a span of five fills one line",
         [](TPrjSection* s) {
             // Numbers 10 to 14 are five entries, which fill one DW line exactly.
             for (int n = 10; n <= 14; ++n)
                 AddBitmap(s, "B" + std::to_string(n), n);
         },
         {"        DW    OFFSET @10, OFFSET @11, OFFSET @12, OFFSET @13, OFFSET @14\r\n@10:\r\n"},
         {}},
        {"a span of six breaks after five",
         [](TPrjSection* s) {
             // The sixth entry, @15, starts a new DW line.
             for (int n = 10; n <= 15; ++n)
                 AddBitmap(s, "B" + std::to_string(n), n);
         },
         {"OFFSET @14\r\n        DW    OFFSET @15\r\n@10:\r\n"},
         {}},
        {"13 pixel bytes make one line",
         [](TPrjSection* s) { AddBitmap(s, "A", 1, EightBitRow(13)); },
         {"$00\r\n        DB    $01, $02, $03, $04, $05, $06, $07, $08, $09, $0A, $0B, $0C, $0D\r\n@Exit:"},
         {}},
        {"14 pixel bytes make 13 and 1",
         [](TPrjSection* s) { AddBitmap(s, "A", 1, EightBitRow(14)); },
         {"$0C, $0D\r\n        DB    $0E\r\n@Exit:"},
         {}},
        {"26 pixel bytes make two full lines",
         [](TPrjSection* s) { AddBitmap(s, "A", 1, EightBitRow(26)); },
         {"$0C, $0D\r\n        DB    $0E, $0F, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $1A\r\n@Exit:"},
         {}},
        {"transparent 8-bit and opaque 4-bit",
         [](TPrjSection* s) {
             // A block header is DW width, height and then DB format flags and colour. B sets
             // colour 15 without transparency, so its colour byte is $00. B's 3 pixels at 4 bits
             // take the two bytes $12, $30.
             TPrjPicture* a = AddBitmap(s, "A", 1, EightBitRow(1));
             a->SetTransparent(true);
             a->SetTransparentColor(0xAB);
             AddBitmap(s, "B", 2, MakePicture(3, 1, 4, {{0x12, 0x30}}))->SetTransparentColor(15);
         },
         {"        DW    1, 1\r\n        DB    bfFormat8BPP + bfTransparent, $AB\r\n        DB    $01\r\n",
          "        DW    3, 1\r\n        DB    bfFormat4BPP, $00\r\n        DB    $12, $30\r\n"},
         {}},
        {"negative numbers everywhere",
         [](TPrjSection* s) {
             // The span -1000 to -1 has 1000 entries, giving CMP BX, 999. Labels keep the minus
             // sign. Constants are listed by number (Far, Lower, Neg), and -1000 is wider than the
             // three columns.
             AddBitmap(s, "Neg", -1, nullptr, true);
             AddBitmap(s, "Lower", -3, nullptr, true);
             AddBitmap(s, "Far", -1000, nullptr, true);
         },
         {"  Far   = -1000;\r\n  Lower =  -3;\r\n  Neg   =  -1;\r\n", "        SUB   BX, -1000\r\n",
          "        CMP   BX, 999\r\n", "        DW    OFFSET @-1000, 0, 0, 0, 0\r\n",
          "        DW    0, 0, OFFSET @-3, 0, OFFSET @-1\r\n@-1000:\r\n", "@-3:\r\n", "@-1:\r\n"},
         {}},
        {"the widest table the target can index",
         [](TPrjSection* s) {
             // The span 0 to 32767 has 32768 entries: 6553 full DW lines plus a last line of 0, 0,
             // OFFSET @32767.
             AddBitmap(s, "A", 0);
             AddBitmap(s, "B", 32767);
         },
         {"        CMP   BX, 32767\r\n", "        DW    0, 0, OFFSET @32767\r\n@0:\r\n"},
         {}},
    };
}

TEST_F(BitmapUnit, SectionForms) {
    for (const UnitCase& c : UnitCases()) {
        SCOPED_TRACE(c.name);
        TProject project;
        // Every case runs in a fresh project with one section named S, and SCOPED_TRACE labels
        // each failure with the case name.
        c.build(AddSection(project, "S"));
        const std::string unit = Generate(project);
        for (const std::string& text : c.present)
            EXPECT_NE(unit.find(text), std::string::npos) << "missing: " << text;
        for (const std::string& text : c.absent)
            EXPECT_EQ(unit.find(text), std::string::npos) << "unexpected: " << text;
    }
}

// Twenty bitmaps B100 to B119, each as wide as its index plus one: the odd
// ones keep the number 0 that new bitmaps start with, the even ones take
// 20 - index. Enough of them that an unstable sort would reorder the 0s.
TEST_F(BitmapUnit, EqualNumbersKeepTheirCollectionOrder) {
    TProject project;
    TPrjSection* s = AddSection(project, "S");
    for (int i = 0; i < 20; ++i)
        AddBitmap(s, "B" + std::to_string(100 + i), i % 2 ? 0 : 20 - i, EightBitRow(1 + i), true);
    // This gives the odd indexes 1 to 19, all numbered 0, followed by 18 down to 0, numbered 2 up
    // to 20.
    std::vector<int> order;  // the indexes in ascending number, equal numbers in collection order
    for (int i = 1; i < 20; i += 2)
        order.push_back(i);
    for (int i = 18; i >= 0; i -= 2)
        order.push_back(i);
    std::string constants = "const { S}\r\n";
    std::vector<std::string> blocks;
    for (int i : order) {
        const std::string number = std::to_string(i % 2 ? 0 : 20 - i);
        // All names have four characters, so one space comes before "=". Numbers are padded to
        // three, as in "  B101 =   0;".
        constants += "  B" + std::to_string(100 + i) + " = " + std::string(3 - number.size(), ' ') + number + ";\r\n";
        blocks.push_back("@" + number + ":\r\n        DW    " + std::to_string(1 + i) + ", 1\r\n");
    }
    const std::string unit = Generate(project);
    // On failure, the first 1200 characters of the unit are printed.
    EXPECT_NE(unit.find(constants + "\r\n"), std::string::npos) << unit.substr(0, 1200);
    size_t at = 0;
    for (const std::string& block : blocks) {
        // Each search starts at the previous match, so the blocks must appear in exactly this
        // order.
        at = unit.find(block, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << block;
    }
}

struct RefusedCase {
    const char* name;
    std::function<void(TProject&)> build;
    const char* error;
};

const RefusedCase kRefusedCases[] = {
    {"a span beyond the 16-bit table",
     [](TProject& p) {
         // The section has an empty name, so the message uses its display name, Section (0). The
         // span from INT32_MIN to INT32_MAX is refused.
         TPrjSection* s = AddSection(p, "");
         AddBitmap(s, "A", -2147483647 - 1);
         AddBitmap(s, "B", 2147483647);
     },
     "Bitmap id range too wide in section Section (0) (-2147483648 to 2147483647)."},
    {"a bitmap without a block form",
     [](TProject& p) { AddBitmap(AddSection(p, "S"), "Deep", 1, MakePicture(2, 2, 24)); },
     "Invalid bitmap format."},
};

// Before each case, the file holds "previous unit". A refused save must keep that text, keep
// FModified clear and leave only that one entry in the directory.
TEST_F(BitmapUnit, RefusedRunsLeaveThePreviousUnitAlone) {
    const std::string file = dir.File("BmpRsrc.pas");
    for (const RefusedCase& c : kRefusedCases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteAll(file, std::string("previous unit"));
        TProject project;
        c.build(project);
        // Building the case set FModified, so it is cleared to show that a refused save leaves it
        // clear.
        project.FModified = false;
        try {
            project.SaveAsPas(file);
            ADD_FAILURE() << "written";
        } catch (const EPrjError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(testsupport::ReadAll(file), "previous unit");
        EXPECT_FALSE(project.FModified);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no file left behind";
    }
}

TEST_F(BitmapUnit, ReplacesAnExistingFileAndReportsOneThatCannotBeCreated) {
    TProject project;
    const std::string file = dir.File("BmpRsrc.pas");
    // The old file is much longer than the new unit, so any leftover tail would fail the
    // comparison.
    testsupport::WriteAll(file, std::string(100000, 'x'));
    project.SaveAsPas(file);
    EXPECT_EQ(testsupport::ReadAll(file), Frame() + "\r\nimplementation\r\n\r\nend.\r\n");

    // The folders do not exist, so creation fails. The message names the path and the system's
    // reason on a second line.
    const std::string missing = dir.File("no/such/folder/BmpRsrc.pas");
    try {
        project.SaveAsPas(missing);
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + missing + "\nNo such file or directory");
    }
}

}  // namespace
