/*
 * Tests the dialog that lets the user tick which languages are shown. The dialog reads and flips
 * the FChecked flag of each language in the list passed to Execute. Each test queues a scripted
 * user and then runs the dialog modally. Execute returns true for OK and false for Cancel or Esc.
 * Flips act on the flags at once, so the marks can be read while the dialog is still open.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "StringProject.h"
#include "lexmara/src/dlgChooseLang.h"
#include "lexmara/src/fmeLang.h"
#include "platform/ui/ListView.h"
#include "tests/testmain/GuiTest.h"

using namespace lexmara;
using namespace platform;
using namespace platform::ui;
using platform::ui::test::WhenModal;

namespace {

struct LanguageChooser : ::testing::Test {
    lexmara::test::TStringProject model;
    // Members initialise in declaration order, so languages and list must stay below model and
    // dialog, whose objects they read.
    TResLanguageList* languages = model.project.Languages();
    TChooseLangDlg dialog;
    TListView* list = dialog.LangFrame->ListView;

    // The second language starts ticked, so each test can tell flips from the starting marks.
    LanguageChooser() { model.Language(1)->FChecked = true; }

    // Reads the flags from the languages themselves, not from the list's check states.
    std::vector<bool> Marks() const {
        std::vector<bool> marks;
        for (int i = 0; i < languages->Count(); ++i)
            marks.push_back(languages->Items(i)->FChecked);
        return marks;
    }
    QPoint RowCentre(int row) const { return list->visualRect(list->model()->index(row, 1)).center(); }
    // A point near the foot of the viewport, below the three rows, where a click selects nothing.
    QPoint BelowTheRows() const { return QPoint(20, list->viewport()->height() - 4); }
    // The script is queued before Execute, which blocks until the script closes the dialog, and
    // Run returns what Execute returns.
    bool Run(std::function<void()> user) {
        WhenModal([&](QWidget*) { user(); });
        return dialog.Execute(languages);
    }
};

}  // namespace

TEST_F(LanguageChooser, ListsTheLanguagesWithTheirMarks) {
    dialog.SetCaption("Select visible language columns");
    EXPECT_TRUE(Run([&] {
        EXPECT_EQ(dialog.windowTitle(), "Select visible language columns");
        EXPECT_EQ(list->ItemsCount(), 3);
        EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Id");
        EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Description");
        EXPECT_EQ(list->Columns(0)->Width(), 50);
        EXPECT_EQ(list->Columns(1)->Width(), 200);
        for (int row = 0; row < 3; ++row) {
            const TListItem item = list->Item(row);
            EXPECT_EQ(item.Caption, model.Language(row)->TextId());
            EXPECT_EQ(item.SubItems, std::vector<AnsiString>{"TResLanguageItem"});
            // A ticked language shows state index 1 and an unticked one shows 0.
            EXPECT_EQ(item.StateIndex, row == 1 ? 1 : 0);
        }
        EXPECT_EQ(list->ItemIndex(), 0);
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
}

TEST_F(LanguageChooser, EnterSpaceAndDoubleClickFlipTheSelectedMark) {
    EXPECT_TRUE(Run([&] {
        list->setFocus();
        // Return flips the selected row's mark and leaves the dialog open.
        QTest::keyClick(list, Qt::Key_Return);  // OK is not the default button
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Marks(), (std::vector<bool>{true, true, false}));
        EXPECT_EQ(list->Item(0).StateIndex, 1);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Space);
        EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false}));
        // Double-clicking row 2 both selects it and flips its mark.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(2));
        EXPECT_EQ(Marks(), (std::vector<bool>{true, false, true}));
        QTest::keyClick(list, Qt::Key_A);  // other keys do nothing
        EXPECT_EQ(Marks(), (std::vector<bool>{true, false, true}));
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    }));
}

TEST_F(LanguageChooser, WithoutASelectedRowNothingFlips) {
    EXPECT_FALSE(Run([&] {
        list->setFocus();
        // Clicking below the rows clears the selection, so the keys and the double click that
        // follow have no row to flip.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, BelowTheRows());
        EXPECT_EQ(list->ItemIndex(), -1);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, BelowTheRows());
        EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
        QTest::keyClick(list, Qt::Key_Escape);  // Esc is Cancel
    }));
}

TEST_F(LanguageChooser, CancelAfterFlippingReturnsFalse) {
    EXPECT_FALSE(Run([&] {
        QTest::keyClick(list, Qt::Key_Space);
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    }));
    EXPECT_FALSE(model.project.Modified());  // marks never mark the project
}

// A fresh project's language list, as used here, has no languages; OK on an empty list still
// returns true.
TEST_F(LanguageChooser, AnEmptyLanguageListShowsNoRows) {
    TResProject empty;
    WhenModal([&](QWidget*) {
        EXPECT_EQ(list->ItemsCount(), 0);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(dialog.Execute(empty.Languages()));
}
