/*
 * Tests TModalDialog and TForm. The modal tests cover the results that buttons, Enter, Esc and the
 * close box give, a close query that refuses, a FormShow that runs on each showing, and where the
 * dialog is placed. The plain-form tests cover a close query that throws and F10 handing the
 * keyboard to the menu bar. Each modal test queues an action with WhenModal before ShowModal, and
 * that action must end the modal run with a click, a key or a close, or ShowModal would not
 * return.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "platform/ui/Application.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Keys.h"
#include "tests/testmain/GuiTest.h"

using namespace platform;
using namespace platform::ui;
using platform::ui::test::WhenModal;

namespace {

// A dialog with an edit, OK (default), Cancel (cancel) and a third button
// with no result, and a close query the test controls.
class TProbeDialog : public TModalDialog {
public:
    // The widgets are placed by hand, with no layout. OK and Cancel carry results and are also the
    // default and cancel buttons, which Enter and Esc reach; Other has no result and only counts
    // its clicks.
    TProbeDialog() {
        SetFixedClientSize(200, 100);
        edit = new QLineEdit(this);
        edit->setGeometry(8, 8, 120, 21);
        other = new QPushButton("Other", this);
        other->setGeometry(8, 60, 60, 25);
        ok = new QPushButton("OK", this);
        ok->setGeometry(70, 60, 60, 25);
        cancel = new QPushButton("Cancel", this);
        cancel->setGeometry(132, 60, 60, 25);
        SetButtonResult(ok, mrOk);
        SetButtonResult(cancel, mrCancel);
        SetDefaultButton(ok);
        SetCancelButton(cancel);
        connect(other, &QPushButton::clicked, this, [this] { ++otherClicks; });
    }
    QLineEdit* edit;
    QPushButton* other;
    QPushButton* ok;
    QPushButton* cancel;
    int otherClicks = 0;
    int queries = 0;
    bool refuse = false;
    std::vector<TModalResult> queriedResults;

protected:
    // Records the result pending at each query, so a test can tell which action asked; refuse
    // vetoes every close while it is set.
    void FormCloseQuery(bool& canClose) override {
        queriedResults.push_back(ModalResult());
        canClose = !refuse;
    }
    // Gives the edit the focus on every showing, which FormShowRunsOnEveryShowing checks on its
    // second run.
    void FormShow() override { edit->setFocus(); }
};

}  // namespace

TEST(ModalDialog, ButtonsKeysAndTheCloseBoxGiveTheirResults) {
    struct Case {
        const char* what;
        std::function<void(TProbeDialog&)> act;
        TModalResult result;
    } cases[] = {
        {"OK clicked", [](TProbeDialog& d) { QTest::mouseClick(d.ok, Qt::LeftButton); }, mrOk},
        {"Cancel clicked", [](TProbeDialog& d) { QTest::mouseClick(d.cancel, Qt::LeftButton); }, mrCancel},
        {"Enter in the edit", [](TProbeDialog& d) { QTest::keyClick(d.edit, Qt::Key_Return); }, mrOk},
        {"Esc in the edit", [](TProbeDialog& d) { QTest::keyClick(d.edit, Qt::Key_Escape); }, mrCancel},
        {"close box", [](TProbeDialog& d) { d.close(); }, mrCancel},
        {"Enter on the focused Cancel",
         [](TProbeDialog& d) {
             // With Cancel focused, Enter gives mrCancel rather than the default OK: a focused
             // button that has a result takes Enter.
             d.cancel->setFocus();
             QTest::keyClick(d.cancel, Qt::Key_Return);
         },
         mrCancel},
    };
    // One dialog serves all cases, so each case after the first also checks that a closed dialog
    // can be shown modally again.
    TProbeDialog dialog;
    for (const Case& c : cases) {
        WhenModal([&](QWidget* shown) {
            EXPECT_EQ(shown, &dialog);
            c.act(dialog);
        });
        EXPECT_EQ(dialog.ShowModal(), c.result) << c.what;
        EXPECT_FALSE(dialog.isVisible()) << c.what;
    }
}

TEST(ModalDialog, EnterOnAFocusedButtonWithoutResultPressesOnlyThatButton) {
    TProbeDialog dialog;
    // Enter on Other must click it once and leave the dialog open; Esc then ends the run with
    // mrCancel.
    WhenModal([&](QWidget*) {
        dialog.other->setFocus();
        QTest::keyClick(dialog.other, Qt::Key_Return);
        EXPECT_EQ(dialog.otherClicks, 1);
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClick(dialog.other, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
}

TEST(ModalDialog, ARefusingCloseQueryKeepsTheDialogOpenAndResetsTheResult) {
    // Three queries happen here: the OK click is queried with mrOk and refused, which resets the
    // result to mrNone; the close box is queried with mrCancel and refused; Esc is queried with
    // mrCancel and allowed.
    TProbeDialog dialog;
    dialog.refuse = true;
    WhenModal([&](QWidget*) {
        QTest::mouseClick(dialog.ok, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.ModalResult(), mrNone);
        dialog.close();
        EXPECT_TRUE(dialog.isVisible());
        dialog.refuse = false;
        QTest::keyClick(dialog.edit, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(dialog.queriedResults, (std::vector<TModalResult>{mrOk, mrCancel, mrCancel}));
}

TEST(ModalDialog, FormShowRunsOnEveryShowing) {
    TProbeDialog dialog;
    for (int run = 0; run < 2; ++run) {
        WhenModal([&](QWidget*) {
            EXPECT_EQ(platform::ui::test::FocusWidget(), dialog.edit);
            dialog.ok->setFocus();
            QTest::keyClick(dialog.ok, Qt::Key_Return);
        });
        EXPECT_EQ(dialog.ShowModal(), mrOk);
    }
}

TEST(ModalDialog, CentredOverTheMainWindowTheFirstTimeThenWhereItWasLeft) {
    QMainWindow mainWindow;
    mainWindow.setGeometry(300, 200, 600, 400);
    mainWindow.show();
    Application().SetMainForm(&mainWindow);
    TProbeDialog dialog;
    // The main window's frame is centred near (600, 400), and a tolerance of 2 pixels allows for
    // rounding when the centre is taken.
    dialog.SetPosition(TPosition::poMainFormCenter);
    QPoint firstCentre;
    WhenModal([&](QWidget*) {
        firstCentre = dialog.frameGeometry().center();
        dialog.move(40, 50);
        dialog.close();
    });
    dialog.ShowModal();
    EXPECT_LE((firstCentre - mainWindow.frameGeometry().center()).manhattanLength(), 2);
    // The main window moves before the second showing, yet the dialog must come back at (40, 50),
    // where it was left, and not be centred again.
    mainWindow.move(500, 300);
    QPoint secondPlace;
    WhenModal([&](QWidget*) {
        secondPlace = dialog.pos();
        dialog.close();
    });
    dialog.ShowModal();
    EXPECT_EQ(secondPlace, QPoint(40, 50));
    // Application() is shared by every test, and mainWindow is a local that is about to go, so the
    // main form is cleared here.
    Application().SetMainForm(nullptr);
}

namespace {
class TProbeForm : public TForm {
public:
    // Must be set before any close, because FormCloseQuery calls it without checking.
    std::function<void(bool&)> query;

protected:
    void FormCloseQuery(bool& canClose) override { query(canClose); }
};
}  // namespace

TEST(Form, TheCloseQueryDecidesAndAnExceptionInItKeepsTheWindowOpen) {
    TScriptedDialogs dialogs;
    dialogs.messageAnswers = {mrOk};
    TProbeForm form;
    form.SetCaption("Lexmara");
    EXPECT_EQ(form.windowTitle(), "Lexmara");
    form.show();
    // EAbort refuses the close silently. An Exception refuses it and shows one message, with a
    // full stop added: "Cannot create file" becomes "Cannot create file.". The single mrOk answers
    // that one message.
    form.query = [](bool&) { throw EAbort(); };
    EXPECT_FALSE(form.close());
    form.query = [](bool&) { throw Exception("Cannot create file"); };
    EXPECT_FALSE(form.close());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Cannot create file.");
    form.query = [](bool& canClose) { canClose = false; };
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.query = [](bool&) {};
    EXPECT_TRUE(form.close());
}

TEST(Form, F10OpensTheFirstMenuThatCanOpenAndTheMenuHasTheKeyboardUntilItIsLeft) {
    TForm form;
    // The hidden menu and the disabled menu come first, so F10 must skip both of them and open
    // File.
    QAction* hidden = form.menuBar()->addMenu(QStringLiteral("&Hidden"))->menuAction();
    hidden->setVisible(false);
    QAction* disabled = form.menuBar()->addMenu(QStringLiteral("&Disabled"))->menuAction();
    disabled->setEnabled(false);
    QMenu* file = form.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("E&xit"));
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_FALSE(MenuHasKeyboard(&form));

    QTest::keyClick(&form, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), file);
    EXPECT_TRUE(MenuHasKeyboard(&form));
    // Two Escapes are needed: the first closes the popup and leaves the menu bar holding the
    // keyboard, and the second, sent to whatever has the focus, gives the keyboard back.
    QTest::keyClick(file, Qt::Key_Escape);  // the menu closes, its title stays lit
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(MenuHasKeyboard(&form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(MenuHasKeyboard(&form));
}
