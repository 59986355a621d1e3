/*
 * Checks the main form's string list against a project the fixture builds directly in code. The
 * project has three strings, translations in three languages, and a third language that is not
 * shown. The tests exercise what the cells show and how Down, Insert, Delete, Enter and double
 * click act on the selected row. They also check which of these list edits leave the modified mark
 * clear and which set it through the item editor. Data changed outside the form is followed by
 * RefreshList and UpdateStatusBar, because the list and the status panel show only what they were
 * last given.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "StringTool.h"
#include "lexmara/src/fmeLang.h"

using namespace lexmara;
using namespace platform;
using namespace platform::ui;

namespace {

// A new project with three named strings, numbers 1 to 3, and some translations.
class StringList : public lexmara::test::StringTool {
protected:
    // A new project without a template starts with one string, which becomes SYes. Strings added
    // after it get the numbers 2 and 3.
    StringList() {
        lexmara::test::Trigger(Form().actNewProject);
        TResStringList* strings = Project()->Strings();
        strings->Items(0)->SetTextId("SYes");
        Translate(strings->Items(0), 0, "Ano");
        Translate(strings->Items(0), 1, "Yes");
        strings->Add()->SetTextId("SNo");
        // An empty translation is a translation: its cell is empty.
        Translate(strings->Items(1), 1, "");
        TResStringItem* fixed = strings->Add();
        fixed->SetTextId("SFixed");
        fixed->SetFixedId(true);
        // A translation in a hidden language shows nowhere; a string of the
        // list never borrows its source language's text.
        Translate(fixed, 2, "Fest");
        // EN now takes CZ as its source language, yet SNo's and SFixed's EN cells must not show CZ
        // text.
        Project()->Languages()->Items(1)->SetSourceLanguageId(0);
        // The changes above went straight to the data, so the mark is cleared and the list and
        // panel are redrawn to start each test unmarked.
        Project()->ClearModified();
        Form().RefreshList();
        Form().UpdateStatusBar();
    }
    // Adds a translation to the string and ties it to the project's language at that index.
    static void Translate(TResStringItem* string, int language, const AnsiString& text) {
        TResStringConstItem* translation = string->StringConsts()->Add();
        translation->SetValue(text);
        translation->SetLanguage(string->List()->Project()->Languages()->Items(language));
    }
    std::vector<AnsiString> Column(int column) const {
        std::vector<AnsiString> texts;
        // Uses at(), so a column past the row's cells fails loudly.
        for (int row = 0; row < List().ItemsCount(); ++row)
            texts.push_back(Cells(row).at(static_cast<size_t>(column)));
        return texts;
    }
    // Used after the key commands to show that appending, inserting and deleting leave the project
    // unmarked.
    void ExpectUnmarked() {
        EXPECT_FALSE(Project()->Modified());
        EXPECT_EQ(Panel(), "");
        EXPECT_FALSE(Enabled(Form().actSaveProject));
    }
};

using Row = std::vector<AnsiString>;
using lexmara::test::Trigger;

}  // namespace

TEST_F(StringList, CellsShowOnlyTheStringsOwnTranslations) {
    ASSERT_EQ(List().ItemsCount(), 3);
    EXPECT_EQ(Cells(0), (Row{"0", "SYes", "1", "No", "Ano", "Yes"}));
    EXPECT_EQ(Cells(1), (Row{"1", "SNo", "2", "No", "<Not Translated>", ""}));
    EXPECT_EQ(Cells(2), (Row{"2", "SFixed", "3", "Yes", "<Not Translated>", "<Not Translated>"}));
    // What the view draws is what the data handler gives.
    EXPECT_EQ(List().model()->index(1, 5).data().toString(), "");
    EXPECT_EQ(List().model()->index(2, 4).data().toString(), "<Not Translated>");
}

TEST_F(StringList, DownAppendsOnlyOnTheLastRowAndMovesOntoTheNewRow) {
    // Down from row 1 only moves to row 2; a new string is added only when Down is pressed on the
    // last row.
    Select(1);
    Key(Qt::Key_Down);
    EXPECT_EQ(List().ItemsCount(), 3);
    EXPECT_EQ(List().ItemIndex(), 2);
    Key(Qt::Key_Down);
    ASSERT_EQ(List().ItemsCount(), 4);
    EXPECT_EQ(Project()->Strings()->Count(), 4);
    EXPECT_EQ(List().ItemIndex(), 3);
    // The appended string takes the number after the highest, 4, and starts untranslated.
    EXPECT_EQ(Cells(3), (Row{"3", "", "4", "No", "<Not Translated>", "<Not Translated>"}));
    Key(Qt::Key_Down);
    EXPECT_EQ(List().ItemsCount(), 5);
    EXPECT_EQ(List().ItemIndex(), 4);
    ExpectUnmarked();
}

TEST_F(StringList, InsertOnTheFirstRowPushesTheOthersDown) {
    Select(0);
    Key(Qt::Key_Insert);
    ASSERT_EQ(List().ItemsCount(), 4);
    // The inserted string also takes number 4, while the others keep their numbers; only the index
    // column counts 0 to 3 again.
    EXPECT_EQ(Cells(0), (Row{"0", "", "4", "No", "<Not Translated>", "<Not Translated>"}));
    EXPECT_EQ(Cells(1), (Row{"1", "SYes", "1", "No", "Ano", "Yes"}));
    EXPECT_EQ(Column(0), (Row{"0", "1", "2", "3"}));
    EXPECT_EQ(Column(1), (Row{"", "SYes", "SNo", "SFixed"}));
    ExpectUnmarked();
}

TEST_F(StringList, DeleteAsksAndRemovesOnlyOnYes) {
    // No answers the first delete and Yes the second.
    Dialogs.messageAnswers = {mrNo, mrYes};
    Select(2);
    Key(Qt::Key_Delete);
    ASSERT_EQ(Dialogs.messages.size(), 1u);
    EXPECT_EQ(Dialogs.messages[0].text, "Delete this item ?");
    EXPECT_EQ(Dialogs.messages[0].kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Dialogs.messages[0].buttons, (std::vector{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    EXPECT_EQ(List().ItemsCount(), 3);
    // The second press reuses the selection left after the No.
    Key(Qt::Key_Delete);
    EXPECT_EQ(List().ItemsCount(), 2);
    EXPECT_EQ(Column(1), (Row{"SYes", "SNo"}));
    ExpectUnmarked();
}

TEST_F(StringList, WithEveryStringDeletedNoKeyAddsOne) {
    Dialogs.messageAnswers = {mrYes, mrYes, mrYes};
    for (int left = 3; left > 0; --left) {
        Select(0);
        Key(Qt::Key_Delete);
    }
    ASSERT_EQ(List().ItemsCount(), 0);
    // With no rows left, nothing is selected, so none of the keys below has a row to act on.
    EXPECT_EQ(List().ItemIndex(), -1);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Return})
        Key(key);
    EXPECT_EQ(Project()->Strings()->Count(), 0);
    // Still three questions: Delete on an empty list asks nothing.
    EXPECT_EQ(Dialogs.messages.size(), 3u);
}

TEST_F(StringList, AShownLanguageColumnKeepsTheSelectedRowForTheKeys) {
    Select(1);
    RunWithDialog(Form().actShowLanguages, [&](QWidget*) {
        TListView* languages = ChooseLangDlg->LangFrame->ListView;
        // Row 2 is the hidden third language; Space ticks it and OK shows it as a new column,
        // giving seven columns.
        languages->SetItemIndex(2);  // DE
        QTest::keyClick(languages, Qt::Key_Space);
        QTest::mouseClick(ChooseLangDlg->btnOk, Qt::LeftButton);
    });
    ASSERT_EQ(List().ColumnCount(), 7);
    EXPECT_EQ(List().ItemIndex(), 1);
    EXPECT_TRUE(List().selectionModel()->isRowSelected(1, {}));
    Key(Qt::Key_Insert);
    // Insert still acts on row 1 after the list was rebuilt with the extra column.
    EXPECT_EQ(Column(1), (Row{"SYes", "", "SNo", "SFixed"}));
}

TEST_F(StringList, KeysWithoutASelectedRowDoNothing) {
    Select(-1);
    for (Qt::Key key : {Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Return})
        Key(key);
    EXPECT_EQ(List().ItemsCount(), 3);
    EXPECT_TRUE(Dialogs.messages.empty());
    EXPECT_FALSE(ItemEditDialog->isVisible());
}

TEST_F(StringList, EnterAndDoubleClickEditTheSelectedStringAndShowTheMark) {
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Enter", [this] { Key(Qt::Key_Return); }},
        {"double click",
         [this] {
             // Double-clicks the centre of SNo's Text ID cell.
             const QRect cell = List().visualRect(List().model()->index(1, 1));
             QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, cell.center());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is cleared for each case, so both Enter and double click must set it again.
        Project()->ClearModified();
        Form().UpdateStatusBar();
        Select(1);
        platform::ui::test::WhenModal([&](QWidget* dialog) {
            EXPECT_EQ(dialog, ItemEditDialog);
            // The list counts from 0, the editor from 1.
            EXPECT_EQ(ItemEditDialog->lblIndex->text(), "2");
            EXPECT_EQ(ItemEditDialog->edTextId->text(), "SNo");
            ItemEditDialog->mmReadWrite->setFocus();
            // Selecting all first makes the typed case name replace the CZ text rather than add to
            // it.
            ItemEditDialog->mmReadWrite->selectAll();
            platform::ui::test::TypeText(ItemEditDialog->mmReadWrite, c.name);
            QTest::mouseClick(ItemEditDialog->btnOk, Qt::LeftButton);
        });
        c.open();
        // Column 4 is CZ, the language the editor edits when it opens.
        EXPECT_EQ(Cells(1)[4], c.name);
        EXPECT_EQ(Panel(), "Modified");
        EXPECT_TRUE(Enabled(Form().actSaveProject));
    }
}

TEST_F(StringList, DoubleClickWithoutASelectedRowDoesNothing) {
    Select(-1);
    // The point lies near the bottom of the viewport, below the three rows, so the click hits no
    // row.
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, QPoint(10, List().viewport()->height() - 5));
    EXPECT_FALSE(ItemEditDialog->isVisible());
    EXPECT_TRUE(Dialogs.messages.empty());
}
