/*
 * Drives the project options dialog with scripted input and checks both Execute's result and the
 * project afterwards. Run queues the script with WhenModal and returns what Execute returns: true
 * when OK closes the dialog, false for Cancel, Escape or the close box. On OK the dialog checks
 * the number base's syntax and the file names against the code page. A failed check shows one
 * error box through TScriptedDialogs, brings the General page forward, focuses the edit and keeps
 * the dialog open. A base with valid syntax but outside the model's range throws from the model
 * after the texts are stored.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "StringProject.h"
#include "lexmara/src/dlgPrjOptions.h"
#include "platform/base/CodePage.h"
#include "platform/base/Dialogs.h"
#include "platform/ui/Strings.h"
#include "tests/support/CzechText.h"
#include "tests/testmain/GuiTest.h"

using namespace lexmara;
using namespace platform;
using platform::ui::test::FocusWidget;
using platform::ui::test::WhenModal;

namespace {

struct ProjectOptions : ::testing::Test {
    lexmara::test::TStringProject model;
    TResProject& project = model.project;
    TPrjOptionsDialog dialog;
    TScriptedDialogs dialogs;

    // Values are set and then ClearModified is called, so Modified reflects only what the dialog
    // stores.
    ProjectOptions() {
        project.SetOutputDirectory("/out");
        project.SetComment("Generated");
        project.ClearModified();
    }
    // Types with plain key clicks after emptying the edit by keys.
    void Retype(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The bool is Execute's result, telling OK from the ways of cancelling.
    bool Run(std::function<void()> user) {
        WhenModal([&](QWidget*) { user(); });
        return dialog.Execute(&project);
    }
};

}  // namespace

// The defaults shown here come from the project model: the constant file name, both prefixes and a
// base of 1.
TEST_F(ProjectOptions, ShowsTheProjectAndOkWithoutChangesMarksNothing) {
    EXPECT_TRUE(Run([&] {
        EXPECT_EQ(dialog.windowTitle(), "Project Options");
        EXPECT_EQ(dialog.PageControl->currentWidget(), dialog.tshGeneral);
        EXPECT_EQ(dialog.PageControl->tabText(1), "Languages");
        EXPECT_EQ(dialog.edOutputDirectory->text(), "/out");
        EXPECT_EQ(dialog.edConstFilename->text(), "ResStr.pas");
        EXPECT_EQ(dialog.edStringIdPrefix->text(), "sid");
        EXPECT_EQ(dialog.edPtrIdPrefix->text(), "rsp");
        EXPECT_EQ(dialog.edComment->text(), "Generated");
        EXPECT_EQ(dialog.edNumberIdBase->text(), "1");
        EXPECT_EQ(dialog.lblConstFilename->buddy(), dialog.edConstFilename);
        // The number base label has no buddy, unlike the file name label.
        EXPECT_EQ(dialog.lblNumberIdBase->buddy(), nullptr);
        QTest::keyClick(dialog.edComment, Qt::Key_Return);  // OK is the default button
    }));
    // OK stores values equal to the current ones, which leaves the modified flag clear.
    EXPECT_FALSE(project.Modified());
}

TEST_F(ProjectOptions, LongTextsAreShownAndStoredWhole) {
    // A line edit would cut its text at 32767 characters unless told otherwise.
    const AnsiString comment(40000, 'c');
    const AnsiString folder = "/" + AnsiString(33000, 'd');
    project.SetComment(comment);
    project.SetOutputDirectory(folder);
    project.ClearModified();
    // Both long texts come back whole after OK, and storing equal texts marks nothing.
    EXPECT_TRUE(Run([&] { Click(dialog.btnOk); }));
    EXPECT_EQ(project.Comment(), comment);
    EXPECT_EQ(project.OutputDirectory(), folder);
    EXPECT_FALSE(project.Modified());
}

// Texts are stored as typed: the spaces around the directory stay and an empty file name is
// accepted. The base's leading spaces are skipped, so "   12" gives 12.
TEST_F(ProjectOptions, OkStoresTheTextsAsTypedAndTheBase) {
    EXPECT_TRUE(Run([&] {
        Retype(dialog.edOutputDirectory, " /tmp/units ");
        Retype(dialog.edConstFilename, "");
        Retype(dialog.edStringIdPrefix, "s");
        Retype(dialog.edPtrIdPrefix, "p");
        Retype(dialog.edComment, "Mine");
        Retype(dialog.edNumberIdBase, "   12");
        Click(dialog.btnOk);
    }));
    EXPECT_EQ(project.OutputDirectory(), " /tmp/units ");
    EXPECT_EQ(project.ConstFileName(), "");
    EXPECT_EQ(project.StringIdPrefix(), "s");
    EXPECT_EQ(project.PtrIdPrefix(), "p");
    EXPECT_EQ(project.Comment(), "Mine");
    EXPECT_EQ(project.Strings()->NumberIdBase(), 12);
    EXPECT_TRUE(project.Modified());
}

// A base is taken only with leading spaces and an optional sign, decimal or hex with "$", "x" or
// "0x". "12 ", "1e3", a bare "0x", a sign before "$" and blank texts are refused.
TEST_F(ProjectOptions, TheNumberSyntaxDecidesWhetherOkCloses) {
    struct Case {
        const char* text;
        int32_t base;  // 0: refused by the dialog
    } cases[] = {{"   12", 12}, {"12 ", 0}, {"1e3", 0},  {"0x", 0},    {"", 0},     {"$10", 16},
                 {"x10", 16},  {"0x10", 16}, {"-$10", 0}, {"+7", 7},   {"  ", 0}};
    // Refused runs leave the base unchanged, so expected carries the last accepted value.
    int32_t expected = 1;
    for (const Case& c : cases) {
        dialogs.messages.clear();
        dialogs.messageAnswers = {mrOk};
        const bool ok = Run([&] {
            Retype(dialog.edNumberIdBase, c.text);
            Click(dialog.btnOk);
            if (c.base == 0) {
                EXPECT_TRUE(dialog.isVisible()) << c.text;
                ASSERT_EQ(dialogs.messages.size(), 1u) << c.text;
                EXPECT_EQ(dialogs.messages[0].text, "Invalid number identifier.");
                EXPECT_EQ(dialogs.messages[0].kind, TMsgDlgType::mtError);
                EXPECT_EQ(FocusWidget(), dialog.edNumberIdBase) << c.text;
                Click(dialog.btnCancel);  // Cancel does not check
            }
        });
        // Execute returns true only when OK was taken.
        EXPECT_EQ(ok, c.base != 0) << c.text;
        if (c.base)
            expected = c.base;
        EXPECT_EQ(project.Strings()->NumberIdBase(), expected) << c.text;
    }
}

// "0", "-3" and "65280" have valid syntax, so the dialog passes them on. The model then throws out
// of Execute after the comment was stored, and the base stays 1.
TEST_F(ProjectOptions, ABaseOutsideTheModelsRangeFailsAfterTheTextsAreStored) {
    for (const char* text : {"0", "-3", "65280"}) {
        try {
            Run([&] {
                Retype(dialog.edComment, "Changed");
                Retype(dialog.edNumberIdBase, text);
                Click(dialog.btnOk);
            });
            ADD_FAILURE() << text << " was taken";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid number ID base") << text;
        }
        EXPECT_EQ(project.Comment(), "Changed");
        EXPECT_EQ(project.Strings()->NumberIdBase(), 1);
    }
}

// Neither way of closing checks the malformed base or stores the typed comment.
TEST_F(ProjectOptions, EscAndTheCloseBoxStoreNothingAndCheckNothing) {
    EXPECT_FALSE(Run([&] {
        Retype(dialog.edComment, "Typed");
        Retype(dialog.edNumberIdBase, "oops");
        QTest::keyClick(dialog.edComment, Qt::Key_Escape);
    }));
    EXPECT_FALSE(Run([&] {
        EXPECT_EQ(dialog.edComment->text(), "Generated");  // each showing refills
        Retype(dialog.edNumberIdBase, "oops");
        // Closing through the window's close box counts as cancelling.
        dialog.close();
    }));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(project.Comment(), "Generated");
    EXPECT_FALSE(project.Modified());
}

TEST_F(ProjectOptions, TheLanguagesPageShowsNothingAndOkFromItStillApplies) {
    // OK applies the whole dialog even when the Languages page is in front.
    EXPECT_TRUE(Run([&] {
        Retype(dialog.edPtrIdPrefix, "ptr");
        dialog.PageControl->setCurrentWidget(dialog.tshLanguages);
        EXPECT_GE(dialog.Button1->y(), dialog.tshLanguages->height());  // below what the page shows
        Click(dialog.btnOk);
    }));
    EXPECT_EQ(project.PtrIdPrefix(), "ptr");
    // The page last shown stays in front for the next showing.
    EXPECT_FALSE(Run([&] {
        EXPECT_EQ(dialog.PageControl->currentWidget(), dialog.tshLanguages);
        Click(dialog.btnCancel);
    }));
}

// A file name with characters outside code page 1250 is refused from either page. The General page
// comes forward, its edit is focused, and nothing is stored.
TEST_F(ProjectOptions, AFileNameTheCodePageCannotHoldKeepsTheDialogOpen) {
    struct TCzechCodePage {
        TCzechCodePage() { platform::SetAnsiCodePage(1250); }
        // The code page is reset when the test leaves, even after a failed assertion.
        ~TCzechCodePage() { platform::SetAnsiCodePage(0); }
    } codePage;
    const QString czech = QString::fromUtf8("výstup");
    const QString chinese = QString::fromUtf8("jména中.pas");
    for (QLineEdit* edit : {dialog.edOutputDirectory, dialog.edConstFilename}) {
        dialogs.messages.clear();
        dialogs.messageAnswers = {mrOk};
        EXPECT_FALSE(Run([&] {
            edit->setText(chinese);  // typed through an input method, which keys cannot spell
            dialog.PageControl->setCurrentWidget(dialog.tshLanguages);
            Click(dialog.btnOk);
            EXPECT_TRUE(dialog.isVisible());
            ASSERT_EQ(dialogs.messages.size(), 1u);
            // The message holds the name as converted by ToAnsi.
            EXPECT_EQ(dialogs.messages[0].text, "Cannot use file name " + platform::ui::ToAnsi(chinese) +
                                                    ", which holds characters outside code page 1250");
            EXPECT_EQ(dialogs.messages[0].kind, TMsgDlgType::mtError);
            EXPECT_EQ(dialog.PageControl->currentWidget(), dialog.tshGeneral);
            EXPECT_EQ(FocusWidget(), edit);
            Click(dialog.btnCancel);
        }));
    }
    // Both refused names left the project untouched.
    EXPECT_EQ(project.OutputDirectory(), "/out");
    EXPECT_EQ(project.ConstFileName(), "ResStr.pas");
    EXPECT_FALSE(project.Modified());

    // Letters of the code page are names like any other.
    EXPECT_TRUE(Run([&] {
        dialog.edOutputDirectory->setText(czech);
        Click(dialog.btnOk);
    }));
    // A name whose letters exist in code page 1250 is stored after conversion to it.
    EXPECT_EQ(project.OutputDirectory(), platform::ui::ToAnsi(czech));
}

// Each case switches to code page 1252, types and pastes a Czech sample into one edit, and closes
// with OK. The stored bytes must equal the sample's 1252 form, with no message box shown.
TEST_F(ProjectOptions, TextTheCodePageLacksIsNeverStoredAsQuestionMarks) {
    const testsupport::TScopedCodePage english(1252);
    struct Case {
        const char* name;
        QLineEdit* edit;
        testsupport::TCzechSample sample;
        std::function<AnsiString()> stored;
    };
    const testsupport::TCzechSample sentence = testsupport::CzechSentence();
    const Case cases[] = {
        {"string ID prefix", dialog.edStringIdPrefix, sentence, [&] { return project.StringIdPrefix(); }},
        {"pointer ID prefix", dialog.edPtrIdPrefix, sentence, [&] { return project.PtrIdPrefix(); }},
        {"comment", dialog.edComment, sentence, [&] { return project.Comment(); }},
        {"number ID base", dialog.edNumberIdBase, testsupport::CzechNumber(),
         [&] { return std::to_string(project.Strings()->NumberIdBase()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Run([&] {
            testsupport::TypeAndPaste(c.edit, c.sample);
            Click(dialog.btnOk);
        }));
        EXPECT_EQ(c.stored(), c.sample.typedIn1252);
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

// The base edit sits on the General page, so the check brings that page forward before focusing
// the edit.
TEST_F(ProjectOptions, AMalformedBaseOnTheHiddenPageBringsTheGeneralPageForward) {
    dialogs.messageAnswers = {mrOk};
    EXPECT_FALSE(Run([&] {
        Retype(dialog.edNumberIdBase, "ten");
        dialog.PageControl->setCurrentWidget(dialog.tshLanguages);
        Click(dialog.btnOk);
        EXPECT_EQ(dialog.PageControl->currentWidget(), dialog.tshGeneral);
        EXPECT_EQ(FocusWidget(), dialog.edNumberIdBase);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        Click(dialog.btnCancel);
    }));
}

TEST_F(ProjectOptions, TheFolderBrowserFillsOnlyTheEdit) {
    // The first browse returns a folder, and the second returns nothing, the way a cancelled
    // browse does.
    dialogs.folderAnswers = {{"/home/user/units"}, {}};
    EXPECT_FALSE(Run([&] {
        Click(dialog.SpeedButton1);
        ASSERT_EQ(dialogs.folderDialogs.size(), 1u);
        EXPECT_EQ(dialogs.folderDialogs[0].title, "Ahoj");
        // The initial folder passed to the browser is empty, even though the edit shows "/out".
        EXPECT_EQ(dialogs.folderDialogs[0].initialFolder, "");
        EXPECT_EQ(dialog.edOutputDirectory->text(), "/home/user/units");
        Click(dialog.SpeedButton1);  // cancelled: the edit keeps its text
        EXPECT_EQ(dialog.edOutputDirectory->text(), "/home/user/units");
        Click(dialog.btnCancel);
    }));
    // Cancel drops the folder the browser put into the edit.
    EXPECT_EQ(project.OutputDirectory(), "/out");
}
