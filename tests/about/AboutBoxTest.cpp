/*
 * Tests the about box against the test program's own version block, and tests reading version
 * strings from other program files. The box tests check label texts, the bold font, fixed
 * geometry, and that Escape, Return and a click on OK each end ShowModal with mrOk. WhenModal
 * gives the action to run once the dialog is shown. The ProgramFiles fixture writes ELF files with
 * a version section into a temporary directory and removes the directory afterwards, so
 * GetVersionInfoStringOf can be tried on string tables and translation lists each test chooses.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "platform/base/VersionInfo.h"
#include "shared/Icons.h"
#include "shared/frmAbout.h"
#include "tests/testmain/ElfWriter.h"
#include "tests/testmain/GuiTest.h"

using namespace platform;
using namespace shared;
using platform::ui::test::WhenModal;

TEST(AboutBox, ShowsTheValuesOfTheProgramsVersionBlock) {
    TAboutBox box(LexmaraIcon());
    EXPECT_EQ(box.Caption(), "About");
    EXPECT_EQ(box.lblProductName->text(), "Lexmara");
    EXPECT_EQ(box.lblVersion->text(), "Version 1.0.0.1");
    EXPECT_EQ(box.lblCopyright->text(), "Copyright (C) 2026 Kavrin");
    EXPECT_EQ(box.lblComments->text(), "");
    EXPECT_TRUE(box.lblProductName->font().bold());
    EXPECT_EQ(box.size(), QSize(296, 213));
    EXPECT_EQ(box.OKButton->geometry(), QRect(111, 180, 75, 25));
    EXPECT_EQ(box.ProgramIcon->size(), QSize(48, 48));
    ASSERT_FALSE(box.ProgramIcon->pixmap().isNull());
}

TEST(AboutBox, EnterEscAndOkCloseIt) {
    TAboutBox box(LexmaraIcon());
    // Each WhenModal is set up before the ShowModal it acts on. Escape goes to the OK button, and
    // Return goes to the widget that is shown.
    WhenModal([&](QWidget*) { QTest::keyClick(box.OKButton, Qt::Key_Escape); });
    EXPECT_EQ(box.ShowModal(), mrOk);
    WhenModal([&](QWidget* shown) { QTest::keyClick(shown, Qt::Key_Return); });
    EXPECT_EQ(box.ShowModal(), mrOk);
    WhenModal([&](QWidget*) { QTest::mouseClick(box.OKButton, Qt::LeftButton); });
    EXPECT_EQ(box.ShowModal(), mrOk);
}

TEST(AboutBox, ALongCommentWrapsInsideItsLabel) {
    TAboutBox box(VistrelAboutIcon());
    // Twelve repeats make the text much wider than the label. The geometry stays fixed, which
    // shows that the label wraps rather than grows.
    box.lblComments->setText(QString("Pre-release Version ").repeated(12));
    EXPECT_TRUE(box.lblComments->wordWrap());
    EXPECT_EQ(box.lblComments->geometry(), QRect(8, 104, 265, 49));
}

TEST(VersionInfoString, ReadsTheRunningProgram) {
    EXPECT_EQ(GetVersionInfoString("ProductName"), "Lexmara");
    EXPECT_EQ(GetVersionInfoString("FileVersion"), "1.0.0.1");
    // A name that is not in the block gives an empty text rather than an error.
    EXPECT_EQ(GetVersionInfoString("NoSuchValue"), "");
}

namespace {

// Only ProductName differs between the tables made here, so a result shows which table was chosen.
TVersionStringTable Table(uint16_t language, uint16_t codePage, const char16_t* product) {
    TVersionStringTable table;
    table.language = language;
    table.codePage = codePage;
    table.values = {{u"ProductName", product}, {u"FileVersion", u"2.0.0.0"}};
    return table;
}

struct ProgramFiles : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("about_test_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    ProgramFiles() { std::filesystem::create_directories(dir); }
    ~ProgramFiles() override { std::filesystem::remove_all(dir); }

    std::string Program(const char* name, const TVersionBlockSource& source) {
        const auto path = dir / name;
        suite_test::WriteElf(path, {{".text", {0x90}}, {VersionSectionName, BuildVersionBlock(source)}});
        return path.string();
    }
};

}  // namespace

// The tables are listed in one order and the translations in the other. The result follows the
// first translation entry, not the first table.
TEST_F(ProgramFiles, OnlyTheFirstTranslationEntryCounts) {
    TVersionBlockSource source;
    source.stringTables = {Table(0x0405, 1250, u"Czech"), Table(0x0409, 1252, u"English")};
    source.translations = {{0x0409, 1252}, {0x0405, 1250}};
    EXPECT_EQ(GetVersionInfoStringOf(Program("english_first", source), "ProductName"), "English");
    source.translations = {{0x0405, 1250}, {0x0409, 1252}};
    EXPECT_EQ(GetVersionInfoStringOf(Program("czech_first", source), "ProductName"), "Czech");
}

TEST_F(ProgramFiles, ATranslationNamingAMissingTableGivesEmptyTexts) {
    TVersionBlockSource source;
    source.stringTables = {Table(0x0405, 1250, u"Czech")};
    // This translation matches the table's code page but not its language, and that is not enough
    // to choose the table.
    source.translations = {{0x0409, 1250}};
    const std::string program = Program("missing_table", source);
    EXPECT_EQ(GetVersionInfoStringOf(program, "ProductName"), "");
    EXPECT_EQ(GetVersionInfoStringOf(program, "FileVersion"), "");
    // Without any translation entry the texts are empty, even though a table exists.
    source.translations.clear();
    EXPECT_EQ(GetVersionInfoStringOf(Program("no_translation", source), "ProductName"), "");
}

TEST_F(ProgramFiles, AFileWithoutVersionBlockGivesEmptyTexts) {
    const auto path = dir / "plain";
    suite_test::WriteElf(path, {{".text", {0x90}}});
    EXPECT_EQ(GetVersionInfoStringOf(path.string(), "ProductName"), "");
    // A path with no file behind it also gives an empty text, not an exception.
    EXPECT_EQ(GetVersionInfoStringOf((dir / "missing").string(), "ProductName"), "");
}
