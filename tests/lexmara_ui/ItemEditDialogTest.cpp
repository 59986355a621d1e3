/*
 * Drives the string item editor dialog with scripted keys and clicks, then checks what reached a
 * project of three languages and three strings. Run queues the user's script with WhenModal before
 * calling Execute, which blocks until the script closes the dialog, so each test checks the model
 * only after Execute returns. TScriptedDialogs collects the message boxes shown and answers them
 * from messageAnswers, so a run that expects an error message queues an answer first. Apply and
 * the up-down steps check the identifiers before storing, OK stores without checks, and Cancel or
 * Escape discard what was not yet stored.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include "StringProject.h"
#include "lexmara/src/dlgItemEdit.h"
#include "platform/base/CodePage.h"
#include "platform/base/Dialogs.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/UpDown.h"
#include "tests/support/CzechText.h"
#include "tests/testmain/GuiTest.h"

using namespace lexmara;
using namespace platform;
using platform::ui::test::FocusWidget;
using platform::ui::test::TypeText;
using platform::ui::test::WhenModal;

namespace {

struct ItemEditor : ::testing::Test {
    // The byte expectations of the tests below are in code page 1250, so every test starts with it
    // set.
    ItemEditor() { SetAnsiCodePage(1250); }
    lexmara::test::TStringProject model;
    // Declared after model, so it is bound to an already constructed project.
    TResProject& project = model.project;
    TItemEditDialog dialog;
    TScriptedDialogs dialogs;

    // Select-all and Delete empty the edit through key events, so the dialog reacts as it would to
    // a user, and TypeText then enters the new text.
    void Retype(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        TypeText(edit, text);
    }
    // Moves with arrow keys so the box's user-change handling runs. The index must be a valid
    // item, or the loop never reaches it.
    void ChooseLanguage(QComboBox* box, int index) {
        box->setFocus();
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // On the box itself: the check box is wider than what it shows.
    void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2)); }
    // Runs the editor on a string with the script as the user.
    void Run(int index, std::function<void()> user) {
        // Registered before Execute because Execute does not return until the script closes the
        // dialog. The lambda captures user by reference, which is valid only during this call.
        WhenModal([&](QWidget*) { user(); });
        // The index is zero-based, and lblIndex shows it plus one, so Run(1) shows "2".
        dialog.Execute(&project, index);
    }
};

}  // namespace

TEST_F(ItemEditor, ShowsTheStringAndCancelStoresNothing) {
    Run(1, [&] {
        EXPECT_EQ(dialog.windowTitle(), "Item Editor");
        EXPECT_EQ(dialog.lblIndex->text(), "2");
        EXPECT_EQ(dialog.edTextId->text(), "SBye");
        EXPECT_EQ(dialog.edNumberId->text(), "2");
        EXPECT_FALSE(dialog.chbFixedId->isChecked());
        EXPECT_FALSE(dialog.chbStandard->isVisible());
        EXPECT_EQ(dialog.cbReadWrite->count(), 3);
        EXPECT_EQ(dialog.cbReadOnly->itemText(2), "DE");
        // At the first run both boxes take the first language.
        EXPECT_EQ(dialog.cbReadWrite->currentText(), "CZ");
        EXPECT_EQ(dialog.cbReadOnly->currentText(), "CZ");
        EXPECT_EQ(dialog.mmReadWrite->toPlainText(), "Na shledanou");
        EXPECT_EQ(dialog.mmReadOnly->toPlainText(), "Na shledanou");
        EXPECT_TRUE(dialog.mmReadOnly->isReadOnly());
        // An existing string opens with focus in the editable memo. A new string opens in the text
        // identifier instead.
        EXPECT_EQ(FocusWidget(), dialog.mmReadWrite);
        QTest::keyClicks(dialog.mmReadWrite, " zase");
        Retype(dialog.edTextId, "SOther");
        QTest::keyClick(dialog.edTextId, Qt::Key_Escape);
    });
    // Escape dropped both the memo edit and the retyped identifier, and nothing was marked
    // modified.
    EXPECT_EQ(model.String(1)->TextId(), "SBye");
    EXPECT_EQ(model.Text(1, 0), "Na shledanou");
    EXPECT_FALSE(project.Modified());
}

TEST_F(ItemEditor, OkStoresTheValuesWithCrLfLineBreaks) {
    Run(0, [&] {
        dialog.mmReadWrite->moveCursor(QTextCursor::End);
        QTest::keyClick(dialog.mmReadWrite, Qt::Key_Return);  // a new line, not OK
        TypeText(dialog.mmReadWrite, QString::fromUtf8("sv\xC4\x9Bte"));
        EXPECT_TRUE(dialog.isVisible());
        // Ticks the fixed-identifier flag, and the dialog must still be open after the Return in
        // the memo.
        Tick(dialog.chbFixedId);
        // "$20" is hexadecimal: 0x20 = 32, which is checked below.
        Retype(dialog.edNumberId, "$20");
        QTest::keyClick(dialog.edNumberId, Qt::Key_Return);  // Enter outside the memo is OK
    });
    EXPECT_EQ(model.Text(0, 0), "Ahoj\r\nsv\xECte");  // code page 1250
    EXPECT_EQ(model.String(0)->NumberId(), 32);
    EXPECT_TRUE(model.String(0)->FixedId());
    EXPECT_TRUE(project.Modified());
}

TEST_F(ItemEditor, StoresKeepNoBreakSpaces) {
    // Czech texts tie one-letter words to the next with a no-break space
    // (byte 160): OK on an untouched text changes nothing and marks nothing.
    model.String(0)->StringConsts()->Items(0)->SetValue("Jsem v\xA0Praze\r\na\xA0" "doma");
    project.ClearModified();
    // OK on an untouched text stores equal bytes, which leaves the modified flag clear.
    Run(0, [&] { Click(dialog.btnOk); });
    EXPECT_EQ(model.Text(0, 0), "Jsem v\xA0Praze\r\na\xA0" "doma");
    EXPECT_FALSE(project.Modified());

    // One typed into the memo is stored as one as well.
    Run(0, [&] {
        dialog.mmReadWrite->moveCursor(QTextCursor::End);
        TypeText(dialog.mmReadWrite, QString::fromUtf8(" i\xC2\xA0tam"));
        // Apply stores while the dialog stays open, and the Cancel after it does not undo what
        // Apply stored.
        Click(dialog.btnApply);
        Click(dialog.btnCancel);
    });
    EXPECT_EQ(model.Text(0, 0), "Jsem v\xA0Praze\r\na\xA0" "doma i\xA0tam");
}

TEST_F(ItemEditor, LineBreaksComeBackAsGivenAndTypedOnesAreCrLf) {
    // Lone LF and CR, from a project file edited by hand: shown as line
    // breaks, and an untouched text stores back byte for byte.
    const AnsiString given = "jedna\ndva\rt\xF8i\r\n\r\r\n\n";
    model.String(0)->StringConsts()->Items(0)->SetValue(given);
    project.ClearModified();
    Run(0, [&] {
        // Each of the six breaks shows as one newline, whatever its kind: LF, CR, CR LF, CR, CR
        // LF, LF.
        EXPECT_EQ(dialog.mmReadWrite->toPlainText(), QString::fromUtf8("jedna\ndva\nt\xC5\x99i\n\n\n\n"));
        Click(dialog.btnApply);
        Click(dialog.btnOk);
    });
    // Even Apply followed by OK on the untouched text gives back the exact bytes, mixed breaks
    // included.
    EXPECT_EQ(model.Text(0, 0), given);
    EXPECT_FALSE(project.Modified());

    // What the user types is stored as typed; the other breaks keep their kind.
    Run(0, [&] {
        QTextCursor cursor = dialog.mmReadWrite->textCursor();
        // Position 3 splits "jedna" into "jed" and "na", and the Return typed there comes back as
        // CR LF.
        cursor.setPosition(3);  // in "jedna"
        dialog.mmReadWrite->setTextCursor(cursor);
        QTest::keyClick(dialog.mmReadWrite, Qt::Key_Return);
        cursor = dialog.mmReadWrite->textCursor();
        cursor.movePosition(QTextCursor::Down);
        cursor.movePosition(QTextCursor::EndOfLine);  // "dva", before the lone CR
        dialog.mmReadWrite->setTextCursor(cursor);
        // Delete removes the lone CR after "dva", joining it to the next line, and " a " is typed
        // at the join.
        QTest::keyClick(dialog.mmReadWrite, Qt::Key_Delete);
        TypeText(dialog.mmReadWrite, " a ");
        Click(dialog.btnOk);
    });
    // The lone LF after "na" and the breaks after the edit keep their original kinds.
    EXPECT_EQ(model.Text(0, 0), "jed\r\nna\ndva a t\xF8i\r\n\r\r\n\n");
    EXPECT_TRUE(project.Modified());
}

// OK runs no identifier checks. It stores the fields one after another, and a model error stops it
// partway, so earlier fields stay stored and later ones are lost.
TEST_F(ItemEditor, OkSkipsTheChecksAndStoresInOrderUntilTheModelRefuses) {
    // A number used by another string: the flags and the text identifier stay stored.
    WhenModal([&](QWidget*) {
        Tick(dialog.chbFixedId);
        Retype(dialog.edTextId, " SNew");
        Retype(dialog.edNumberId, "1");
        dialog.mmReadWrite->setPlainText("lost");
        Click(dialog.btnOk);
    });
    // The model's exception passes out of Execute to the caller.
    try {
        dialog.Execute(&project, 1);
        FAIL() << "the model took a duplicate number";
    } catch (const EResFile& e) {
        EXPECT_EQ(e.Message(), "Duplicate string number ID");
    }
    // The flag and the untrimmed text identifier were stored before the number was refused, the
    // number stays 2, and the memo text "lost" never reached the model.
    EXPECT_TRUE(model.String(1)->FixedId());
    EXPECT_EQ(model.String(1)->TextId(), " SNew");  // OK does not trim
    EXPECT_EQ(model.String(1)->NumberId(), 2);
    EXPECT_EQ(model.Text(1, 0), "Na shledanou");
    // The refusal came as an exception, not as a message box.
    EXPECT_TRUE(dialogs.messages.empty());

    // A number text that is no integer: the platform's conversion error.
    WhenModal([&](QWidget*) {
        Retype(dialog.edNumberId, "abc");
        Click(dialog.btnOk);
    });
    try {
        dialog.Execute(&project, 2);
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(model.String(2)->TextId(), "");  // an empty identifier passes the model
}

// Apply checks the text identifier, then the number, then duplicates. On the first failure it
// shows one error box with an OK button, focuses the offending edit, stores nothing and stays
// open. In the cases below, "Two words"/"x" reports only the text identifier because it is checked
// first. "12 " fails on its trailing space while "  -5" passes with leading spaces. "2147483648"
// is one past the int32 range. "shello" collides with "SHello". " _Ok9\t" is trimmed before
// storing.
TEST_F(ItemEditor, ApplyChecksTheIdentifiersInOrderAndFocusesTheField) {
    struct Case {
        const char* textId;
        const char* numberId;
        const char* message;  // nullptr: stored
        bool focusTextId;
    } cases[] = {
        {"1abc", "7", "Invalid text identifier.", true},
        {"", "7", "Invalid text identifier.", true},
        {"Two words", "x", "Invalid text identifier.", true},
        {"S\xC3\xA9", "7", "Invalid text identifier.", true},  // not an ASCII letter
        {"SOk", "12 ", "Invalid number identifier.", false},
        {"SOk", "", "Invalid number identifier.", false},
        {"SOk", "2147483648", "Invalid number identifier.", false},
        {"shello", "7", "Duplicate text identifier.", true},
        {"SOk", "1", "Duplicate string number ID", false},
        {" _Ok9\t", "  -5", nullptr, false},
        {"SOk", "$10", nullptr, false},
    };
    for (const Case& c : cases) {
        dialogs.messages.clear();
        // One answer is queued for the single message a failing case raises.
        dialogs.messageAnswers = {mrOk};
        Run(1, [&] {
            Retype(dialog.edTextId, QString::fromUtf8(c.textId));
            Retype(dialog.edNumberId, c.numberId);
            Click(dialog.btnApply);
            EXPECT_TRUE(dialog.isVisible()) << c.textId;
            if (c.message) {
                ASSERT_EQ(dialogs.messages.size(), 1u) << c.textId;
                EXPECT_EQ(dialogs.messages[0].text, c.message);
                EXPECT_EQ(dialogs.messages[0].kind, TMsgDlgType::mtError);
                EXPECT_EQ(dialogs.messages[0].buttons, std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK});
                EXPECT_EQ(FocusWidget(), c.focusTextId ? dialog.edTextId : dialog.edNumberId) << c.textId;
                // A refused Apply leaves string 1 and the modified flag as they were.
                EXPECT_EQ(model.String(1)->TextId(), "SBye");
                EXPECT_FALSE(project.Modified());
            } else {
                EXPECT_TRUE(dialogs.messages.empty()) << c.textId;
                // A successful Apply writes the trimmed identifier back into the edit.
                EXPECT_EQ(dialog.edTextId->text(), QString::fromUtf8(c.textId).trimmed());
            }
            Click(dialog.btnCancel);
        });
        // Cleared so each case's Modified check sees only its own run.
        project.ClearModified();
    }
    // The last case wins, and "$10" is hexadecimal 0x10 = 16.
    EXPECT_EQ(model.String(1)->TextId(), "SOk");
    EXPECT_EQ(model.String(1)->NumberId(), 16);
}

// The up button moves to the next string and the down button to the previous one. Each move first
// stores the shown string with the same checks as Apply, and a refused store keeps the dialog on
// the current string.
TEST_F(ItemEditor, TheUpDownStepsThroughTheStringsStoringEachOne) {
    Run(0, [&] {
        QToolButton* next = dialog.UpDown->UpButton();
        QToolButton* previous = dialog.UpDown->DownButton();
        Click(previous);  // before the first string: nothing, no message
        EXPECT_EQ(dialog.lblIndex->text(), "1");
        dialog.mmReadWrite->setPlainText("Nazdar");
        Click(next);
        // Moving away stored the memo text without Apply or OK.
        EXPECT_EQ(model.Text(0, 0), "Nazdar");  // stored by the step
        EXPECT_EQ(dialog.lblIndex->text(), "2");
        EXPECT_EQ(dialog.edTextId->text(), "SBye");
        Click(next);
        EXPECT_EQ(dialog.lblIndex->text(), "3");
        Click(next);  // past the last string: nothing
        EXPECT_EQ(dialog.lblIndex->text(), "3");
        EXPECT_TRUE(dialogs.messages.empty());
        // The new string has no identifier yet: the step is refused with the message.
        dialogs.messageAnswers = {mrOk};
        Click(previous);
        EXPECT_EQ(dialog.lblIndex->text(), "3");
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, "Invalid text identifier.");
        // The position is zero-based and stays on the third string after the refused step.
        EXPECT_EQ(dialog.UpDown->Position(), 2);
        // The trailing space is trimmed when stored, which gives "SNew" below.
        Retype(dialog.edTextId, "SNew ");
        Click(previous);
        EXPECT_EQ(dialog.lblIndex->text(), "2");
        Click(dialog.btnCancel);  // what the steps stored stays
    });
    EXPECT_EQ(model.String(2)->TextId(), "SNew");
    // Stored with an empty text: the string now has a translation in CZ.
    EXPECT_EQ(model.Text(2, 0), "");
    EXPECT_EQ(model.Text(0, 0), "Nazdar");
}

// The chosen language identifiers live in the dialog object and carry over to later runs. In
// another project they are matched by identifier with exact letter case, and when there is no
// match the first language is taken.
TEST_F(ItemEditor, TheChosenLanguagesAreRememberedAcrossRunsAndProjects) {
    Run(0, [&] {
        ChooseLanguage(dialog.cbReadOnly, 1);
        EXPECT_EQ(dialog.mmReadOnly->toPlainText(), "Hello");
        // A memo edit not yet stored is dropped when the read-write language changes.
        dialog.mmReadWrite->setPlainText("typed, then dropped");
        ChooseLanguage(dialog.cbReadWrite, 2);
        // String 0 has no DE translation, so the memo is empty.
        EXPECT_EQ(dialog.mmReadWrite->toPlainText(), "");
        ChooseLanguage(dialog.cbReadWrite, 0);
        EXPECT_EQ(dialog.mmReadWrite->toPlainText(), "Ahoj");
        ChooseLanguage(dialog.cbReadWrite, 2);
        Click(dialog.btnCancel);
    });
    EXPECT_FALSE(project.Modified());  // choosing languages stores nothing
    EXPECT_EQ(dialog.ReadWriteLangId(), "DE");
    EXPECT_EQ(dialog.ReadOnlyLangId(), "EN");
    Run(1, [&] {
        EXPECT_EQ(dialog.cbReadWrite->currentText(), "DE");
        EXPECT_EQ(dialog.cbReadOnly->currentText(), "EN");
        Click(dialog.btnCancel);
    });
    // Another project: "de" differs in letter case, so the first language is
    // taken; "EN" is found where it now stands.
    lexmara::test::TStringProject other;
    other.Language(2)->SetTextId("PL");
    other.Language(1)->SetTextId("de");
    other.Language(2)->SetTextId("EN");
    WhenModal([&](QWidget*) {
        EXPECT_EQ(dialog.cbReadWrite->currentText(), "CZ");
        // In the other project, EN stands at index 2, and string 0 has no translation in that
        // language, so the read-only memo is empty.
        EXPECT_EQ(dialog.cbReadOnly->currentIndex(), 2);
        EXPECT_EQ(dialog.mmReadOnly->toPlainText(), "");
        Click(dialog.btnCancel);
    });
    dialog.Execute(&other.project, 0);
    // The fallback to CZ replaced the remembered DE.
    EXPECT_EQ(dialog.ReadWriteLangId(), "CZ");
}

// OK stores the new string without checks, so an empty text identifier passes and a CZ translation
// with empty text is created as its only translation.
TEST_F(ItemEditor, ANewStringOpensInTheTextIdentifierAndOkCreatesAnEmptyTranslation) {
    Run(2, [&] {
        EXPECT_EQ(FocusWidget(), dialog.edTextId);
        EXPECT_EQ(dialog.lblIndex->text(), "3");
        Click(dialog.btnOk);
    });
    EXPECT_EQ(model.Text(2, 0), "");
    EXPECT_EQ(model.String(2)->StringConsts()->Count(), 1);
}

// The dialog needs at least one language. Execute throws before the dialog is shown, so the dialog
// is not visible afterwards.
TEST_F(ItemEditor, AProjectWithoutLanguagesCannotBeEdited) {
    TResProject empty;
    empty.Strings()->Add();
    try {
        dialog.Execute(&empty, 0);
        FAIL() << "edited without languages";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (0)");
    }
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ItemEditor, StepsGoOnPastTheEndOfTheControlsRange) {
    // The loop adds 100 strings, so the project holds 103 and the last index is 102.
    for (int32_t number = 4; number <= 103; ++number)
        model.AddString("S" + std::to_string(number), number, {});
    // Index 101 shows as "102". Each step stores a string whose valid identifier S<n> passes the
    // checks.
    Run(101, [&] {
        EXPECT_EQ(dialog.lblIndex->text(), "102");
        Click(dialog.UpDown->UpButton());
        EXPECT_EQ(dialog.lblIndex->text(), "103");
        EXPECT_EQ(dialog.edTextId->text(), "S103");
        Click(dialog.UpDown->UpButton());  // the last string
        EXPECT_EQ(dialog.lblIndex->text(), "103");
        Click(dialog.UpDown->DownButton());
        Click(dialog.UpDown->DownButton());
        Click(dialog.UpDown->DownButton());
        // Three down steps from index 102 reach index 99, shown as "100".
        EXPECT_EQ(dialog.lblIndex->text(), "100");
        Click(dialog.btnCancel);
    });
}

// Each case switches to code page 1252, puts a Czech sample into one control by typing and by
// pasting, and closes with OK. The stored bytes must equal the sample's 1252 form.
TEST_F(ItemEditor, TextTheCodePageLacksIsNeverStoredAsQuestionMarks) {
    // Holds code page 1252 for the rest of this test, replacing the fixture's 1250.
    const testsupport::TScopedCodePage english(1252);
    struct Case {
        const char* name;
        QWidget* control;
        testsupport::TCzechSample sample;
        std::function<AnsiString()> stored;
    };
    const Case cases[] = {
        {"text identifier", dialog.edTextId, testsupport::CzechSentence(), [&] { return model.String(0)->TextId(); }},
        {"number identifier", dialog.edNumberId, testsupport::CzechNumber(),
         [&] { return std::to_string(model.String(0)->NumberId()); }},
        {"translation", dialog.mmReadWrite, testsupport::CzechSentence(), [&] { return model.Text(0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(0, [&] {
            testsupport::TypeAndPaste(c.control, c.sample);
            Click(dialog.btnOk);  // stores without any check of its own
        });
        // A mismatch here means the text was stored in some other form.
        EXPECT_EQ(c.stored(), c.sample.typedIn1252);
    }
}
