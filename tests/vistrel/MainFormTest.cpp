/*
 * Checks the main window TMainForm against a driver in a separate process that the test drives by
 * text commands such as "screen", "signal", "keys", "hold" and "release". Settings are read from
 * and written to temporary hives. Message boxes go to scripted dialogs that record each request
 * and hand out prepared answers. SetUp gives each test its own object namespace and lists the
 * driver beside the test program. The tests cover the menus, the driver's screen painted at the
 * stored zoom, keys and mouse actions in the input queue, the pacing of update error boxes by a
 * test clock, the driver question at activation, and settings that cannot be read or written.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>
#include <utility>

#include "display/DriverProcess.h"
#include "driver/TestPattern.h"
#include "platform/base/CodePage.h"
#include "platform/base/Dialogs.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Application.h"
#include "support/TempHives.h"
#include "testmain/GuiTest.h"
#include "vistrel/src/dlgOptions.h"
#include "vistrel/src/frmMain.h"
#include "vistrel/src/uResStr.h"

using namespace vistrel;
using display_test::TDriverProcess;

namespace {

// A hive export setting Zoom to 2 under the program's user key; written before a window starts, it
// makes that window read zoom 2.
const char* const ZoomTwoHive =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kavrin\\Vistrel]\r\n\"Zoom\"=dword:00000002\r\n\r\n";

// Records, for every box asked for, whether the code that asked it was
// still inside the repaint that the test runs, and how many were open at
// once; WhileOpen runs inside the first box, as the world goes on while a
// box waits for its answer.
class TBoxWatchingDialogs : public platform::TScriptedDialogs {
public:
    // Set by the test only around a synchronous repaint, so a recorded false means the box was
    // asked after the paint returned.
    bool InRepaint = false;
    std::vector<bool> AskedInRepaint;
    int MostOpen = 0;
    std::function<void()> WhileOpen;

    // WhileOpen is taken out with std::exchange before it runs, so it runs for the first box only.
    // Boxes asked from inside it then count as nested in FOpen. The answer comes from the scripted
    // answers after the nested work is done.
    platform::TModalResult MessageDlg(const platform::TMessageRequest& request) override {
        AskedInRepaint.push_back(InRepaint);
        MostOpen = std::max(MostOpen, ++FOpen);
        if (std::function<void()> whileOpen = std::exchange(WhileOpen, nullptr))
            whileOpen();
        --FOpen;
        return TScriptedDialogs::MessageDlg(request);
    }

private:
    // The number of boxes open at this moment, nested ones included.
    int FOpen = 0;
};

// A console beside the stand-in driver's 40 x 30 screen, its boxes watched
// and paced by a clock of the test's.
class TWatchedConsole {
public:
    explicit TWatchedConsole(size_t answers) {
        // One OK answer for each box the test allows; a box beyond them has no prepared answer.
        FBoxes.messageAnswers.assign(answers, platform::mrOk);
        // Error boxes read FNow as their clock, so time passes only when the test changes it.
        FForm.LinkErrorBoxes().SetClock([this] { return FNow; });
        FForm.show();
    }
    // True only if the driver accepted the screen (an empty reply) and the window was exposed.
    bool Shown() { return FScreen && QTest::qWaitForWindowExposed(&FForm); }
    std::tuple<TBoxWatchingDialogs&, TDriverProcess&, TMainForm&, uint64_t&> Parts() {
        // References, so the test's structured bindings change FNow and read the boxes directly.
        return {FBoxes, FDriver, FForm, FNow};
    }

private:
    // Members are built in declaration order. The watching dialogs exist before the window can ask
    // anything, and the driver and its screen before the window is built.
    TBoxWatchingDialogs FBoxes;
    TDriverProcess FDriver;
    const bool FScreen = FDriver.Command("screen 40 30 8").empty();  // before the window opens
    TMainForm FForm;
    uint64_t FNow = 0;
};

class MainForm : public ::testing::Test {
protected:
    void SetUp() override {
        display_test::UseOwnObjectNamespace();
        // The driver listed where the window will look for it, so that the
        // question does not come unasked at activation.
        VddFileName = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath().toStdString() + "/vistrel.dll";
        // Tests that need the question call UninstallVdd themselves; the others start with no
        // question pending.
        InstallVdd();
        ASSERT_TRUE(IsVddInstalled());
    }

    // Shows the window as the program's active one, where the keys go.
    static void ShowActive(TMainForm& form) {
        form.show();
        // Activation arrives through the event loop, hence the wait. An ASSERT failing here ends
        // only this helper, not the test.
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Runs the event loop until the condition holds (or a generous limit).
    // processEvents alone would not wait for the watcher's next update.
    template <typename F>
    bool ProcessUntil(F condition) {
        // qWaitFor keeps processing events and re-checks the condition until it holds or 10000 ms
        // pass, and returns the last result.
        return QTest::qWaitFor(condition, 10000);
    }

    void PatternShown(TMainForm& form, int32_t width, int32_t height, int bits, int32_t zoom) {
        ASSERT_TRUE(form.PaintBox->isVisibleTo(&form));
        ASSERT_EQ(form.PaintBox->size(), QSize(width * zoom, height * zoom));
        // Converted to RGB32 so that pixel() gives values comparable with PatternColour.
        const QImage shot = form.PaintBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(width * zoom, height * zoom));
        int wrong = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != stand_in::PatternColour(x / zoom, y / zoom, bits) && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(wrong, 0);
    }

    testsupport::TempHives Hives;
    // Records every box asked for. A test that expects a box sets messageAnswers before the call
    // that opens it.
    platform::TScriptedDialogs Dialogs;
};

}  // namespace

TEST_F(MainForm, StartsWithItsWindowMenusAndActions) {
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), "Vistrel");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The starting client size, with no driver screen to fit yet.
    EXPECT_EQ(form.centralWidget()->size(), QSize(393, 286));
    EXPECT_FALSE(form.PaintBox->isVisibleTo(&form));
    // Runs the actions' update handlers, so that isEnabled below reflects the window's state.
    platform::ui::UpdateAllActions();
    EXPECT_FALSE(form.actSaveSnapShot->isEnabled());
    EXPECT_EQ(form.actSaveSnapShot->text(), "&Save SnapShot...");
    EXPECT_TRUE(form.actZoom2x->isCheckable());
    EXPECT_FALSE(form.actZoom2x->isChecked());
    const QList<QAction*> menus = form.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&View");
    EXPECT_EQ(menus[2]->text(), "&Help");
    EXPECT_EQ(form.miFile->actions().size(), 3);  // Save SnapShot, separator, Exit
    EXPECT_TRUE(form.miFile->actions()[1]->isSeparator());
    // The link is made even though no driver process runs in this test.
    EXPECT_TRUE(form.Link().Linked());
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(MainForm, ShowsTheDriversScreenAtTheStoredZoomAndTogglesIt) {
    testsupport::WriteFileText(Hives.UserHive(), ZoomTwoHive);
    TDriverProcess driver;
    driver.Command("screen 40 30 8");
    TMainForm form;
    form.show();
    EXPECT_TRUE(form.actZoom2x->isChecked());
    PatternShown(form, 40, 30, 8, 2);
    // The 40 x 30 screen at zoom 2 sizes the client area to 80 x 60.
    EXPECT_EQ(form.centralWidget()->size(), QSize(80, 60));

    driver.Command("screen 50 20 4 top-down");
    driver.Command("signal");
    // The window sees the new screen only after the signal, so the test waits for the width of 50
    // at zoom 2.
    ASSERT_TRUE(ProcessUntil([&] { return form.PaintBox->width() == 100; }));
    PatternShown(form, 50, 20, 4, 2);

    form.actZoom2x->trigger();
    EXPECT_FALSE(form.actZoom2x->isChecked());
    PatternShown(form, 50, 20, 4, 1);
    // At zoom 1 the client area shrinks back to the screen's own size.
    EXPECT_EQ(form.centralWidget()->size(), QSize(50, 20));
}

TEST_F(MainForm, KeysGoToTheQueueByTheTablesAndTheCharacters) {
    // The last case needs a code page in which the typed character is one byte.
    platform::SetAnsiCodePage(1252);
    TDriverProcess driver;
    TMainForm form;
    // With the texts the X11 platform sends along.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        const char* queued;
    } cases[] = {
        {Qt::Key_Return, Qt::ShiftModifier, "\r", "0x111 0x00D"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "0x00D"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "0x041"},
        {Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, "A", "0x160"},
        {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, "a", "0x160"},
        {Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier, "", "0x140"},
        {Qt::Key_A, Qt::ControlModifier, "\x01", "0x001"},
        {Qt::Key_Return, Qt::ControlModifier, "\r", "0x00A"},
        {Qt::Key_Backspace, Qt::ControlModifier, "\b", "0x07F"},
        {Qt::Key_Space, Qt::ControlModifier, " ", "0x020"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", ""},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", ""},
        {Qt::Key_Left, Qt::NoModifier, "", "0x103"},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", "0x108"},
        {Qt::Key_5, Qt::AltModifier, "5", "0x17F"},
        {Qt::Key_Eacute, Qt::NoModifier, "\u00e9", "0x0E9"},  // the code page's byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        // Sent straight to the window, which is not shown, with the text the window system would
        // add. Each "keys" reply holds only that key's codes, and Tab and Shift+Tab queue nothing.
        QTest::sendKeyEvent(QTest::Click, &form, c.key, QString::fromUtf8(c.text), c.modifiers);
        EXPECT_EQ(driver.Command("keys"), c.queued);
    }
}

TEST_F(MainForm, AltWithAMenusLetterIsQueuedAndOpensTheMenu) {
    TDriverProcess driver;
    TMainForm form;
    ShowActive(form);
    // Alt with a menu's letter is queued and also opens that menu, as the next check shows.
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(driver.Command("keys"), "0x165");
    EXPECT_EQ(form.menuBar()->activeAction(), form.miFile->menuAction());
    // After the menu closes, the window is made active and focused again, so the next key reaches
    // it.
    form.miFile->close();
    QApplication::setActiveWindow(&form);
    form.setFocus();
    // Alt with a letter no menu takes reaches the key press, and is queued once.
    QTest::keyClick(&form, Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(driver.Command("keys"), "0x170");
}

TEST_F(MainForm, KeysTypedWhileAMenuHasTheKeyboardStayInTheMenu) {
    TDriverProcess driver;
    TMainForm form;
    ShowActive(form);
    // As the keyboard delivers a key: to the open menu, else to the focus.
    const auto type = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The open popup gets the key first; otherwise the focused widget; the window only if
        // neither exists.
        QWidget* target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &form, key, modifiers);
    };
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* queued;
    } cases[] = {
        {"Alt+V opens the View menu", Qt::Key_V, Qt::AltModifier, "0x175"},
        {"a letter in the menu", Qt::Key_Q, Qt::NoModifier, ""},
        {"another letter in the menu", Qt::Key_W, Qt::NoModifier, ""},
        {"Esc closes the menu and leaves its title lit", Qt::Key_Escape, Qt::NoModifier, ""},
        {"a letter on the lit menu bar", Qt::Key_Q, Qt::NoModifier, ""},
        {"Esc leaves the menu bar", Qt::Key_Escape, Qt::NoModifier, ""},
        {"the next key reaches the program", Qt::Key_A, Qt::NoModifier, "0x061"},
        {"Alt alone lights the menu bar", Qt::Key_Alt, Qt::NoModifier, ""},
        {"a letter on the menu bar after Alt", Qt::Key_W, Qt::NoModifier, ""},
        {"Esc leaves the menu bar again", Qt::Key_Escape, Qt::NoModifier, ""},
        {"the next key reaches the program again", Qt::Key_B, Qt::NoModifier, "0x062"},
        {"F10 is queued and opens the first menu", Qt::Key_F10, Qt::NoModifier, "0x129"},
        {"a letter in the menu after F10", Qt::Key_Q, Qt::NoModifier, ""},
        {"Esc closes that menu", Qt::Key_Escape, Qt::NoModifier, ""},
        {"Esc leaves the menu bar after F10", Qt::Key_Escape, Qt::NoModifier, ""},
        {"and the keys reach the program", Qt::Key_C, Qt::NoModifier, "0x063"},
    };
    // Keys typed while a menu or the lit menu bar holds the keyboard queue nothing. Queuing starts
    // again only after Esc has left the menu bar.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        type(c.key, c.modifiers);
        EXPECT_EQ(driver.Command("keys"), c.queued);
        if (c.key == Qt::Key_V) {
            EXPECT_EQ(QApplication::activePopupWidget(), form.miView);
        }
        if (c.key == Qt::Key_F10) {
            EXPECT_EQ(QApplication::activePopupWidget(), form.miFile);
        }
    }
}

TEST_F(MainForm, AltWithADigitOrLetterKeyQueuesTheCodeOfTheKeysPlace) {
    TDriverProcess driver;
    TMainForm form;
    // As the window system delivers a key: the shortcut override, then the
    // press (from the system, so Qt adds no override of its own), both with
    // the key's native scan code and the character typed.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, scanCode, 0, 0, text);
        // The override goes through sendEvent first, as the window system's delivery would.
        QApplication::sendEvent(&form, &override);
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
        // The press is marked as coming from the system, so Qt sends no override of its own.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(&form, &event);  // sendEvent would take the mark off
    };
    const struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        const char* text;
        const char* queued;
    } cases[] = {
        {"US Alt+Shift+1", Qt::Key_Exclam, Qt::AltModifier | Qt::ShiftModifier, 10, "!", "0x17B"},
        {"US Alt+Shift+9", Qt::Key_ParenLeft, Qt::AltModifier | Qt::ShiftModifier, 18, "(", "0x183"},
        {"French Alt with the 1 key", Qt::Key_Ampersand, Qt::AltModifier, 10, "&", "0x17B"},
        {"French Alt with the 2 key", Qt::Key_Eacute, Qt::AltModifier, 11, "\u00e9", "0x17C"},
        {"Russian Alt with the A key", 0x0424, Qt::AltModifier, 38, "\u0444", "0x160"},
        {"US Alt+Z as before", Qt::Key_Z, Qt::AltModifier, 52, "z", "0x179"},
        {"US Shift+1 is the character only", Qt::Key_Exclam, Qt::ShiftModifier, 10, "!", "0x021"},
    };
    // The queued code follows the key's scan code, not the character. Scan code 10 gives the same
    // code for '!' with Shift and for '&' without it. The Cyrillic letter on scan code 38 gives
    // the code of Alt+A. Without Alt only the character is queued.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        press(c.key, c.modifiers, c.scanCode, QString::fromUtf8(c.text));
        EXPECT_EQ(driver.Command("keys"), c.queued);
    }
}

TEST_F(MainForm, MouseActionsAreKeptOnTheScreenAndDividedByTheZoom) {
    testsupport::WriteFileText(Hives.UserHive(), ZoomTwoHive);
    TDriverProcess driver;
    driver.Command("screen 40 30 8");
    TMainForm form;
    form.show();
    ASSERT_EQ(form.PaintBox->size(), QSize(80, 60));
    // At zoom 2, (79, 59) becomes (39, 29), (0, 1) becomes (0, 0) and (4, 4) becomes (2, 2).
    QTest::mouseClick(form.PaintBox, Qt::LeftButton, {}, QPoint(79, 59));
    QTest::mouseClick(form.PaintBox, Qt::RightButton, {}, QPoint(0, 1));
    QTest::mouseClick(form.PaintBox, Qt::BackButton, {}, QPoint(4, 4));  // no bit, no entry
    QTest::mouseClick(form.PaintBox, Qt::MiddleButton, {}, QPoint(4, 4));
    // Each click gives a press entry with the button's bit and a release entry with 0.
    EXPECT_EQ(driver.Command("mouse-events"), "1,39,29 0,39,29 2,0,0 0,0,0 4,2,2 0,2,2");
    QTest::mousePress(form.PaintBox, Qt::LeftButton, {}, QPoint(10, 10));
    // Dragged to (500, -20) with the left button held: 500 / 2 = 250 is kept at 39 and -20 / 2 =
    // -10 at 0.
    QMouseEvent away(QEvent::MouseMove, QPointF(500, -20), form.PaintBox->mapToGlobal(QPointF(500, -20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.PaintBox, &away);
    EXPECT_EQ(driver.Command("mouse"), "1,39,0");  // a drag off the screen stays on its edge
}

TEST_F(MainForm, UpdateErrorsAreShownAfterThePaintOneBoxAtATimeAndOnceInTenSecondsAtMost) {
    TWatchedConsole console(3);
    ASSERT_TRUE(console.Shown());
    auto [boxes, driver, form, now] = console.Parts();
    const auto breakScreen = [&] {
        // 1024 x 1100 pixels at 32 bits is 4505600 bytes, which with the 65536 offset passes the
        // 4259840 bytes of shared memory.
        for (const char* command : {"set width 1024", "set height 1100", "set bpp 32"})
            ASSERT_EQ(driver.Command(command), "");
    };
    const auto breakInPaint = [&] {
        breakScreen();
        boxes.InRepaint = true;
        // repaint paints at once, so any box asked during the paint is recorded with InRepaint
        // true.
        form.PaintBox->repaint();
        boxes.InRepaint = false;
        EXPECT_FALSE(form.PaintBox->isVisibleTo(&form));
        // Lets a box put off until after the paint be shown.
        QCoreApplication::processEvents();
    };
    const auto breakInWatcher = [&] {
        breakScreen();
        ASSERT_EQ(driver.Command("signal"), "");
        ASSERT_TRUE(ProcessUntil([&] { return !form.PaintBox->isVisibleTo(&form); }));
        QCoreApplication::processEvents();
    };
    const auto mend = [&] {
        ASSERT_EQ(driver.Command("screen 40 30 8"), "");
        ASSERT_EQ(driver.Command("signal"), "");
        ASSERT_TRUE(ProcessUntil([&] { return form.PaintBox->isVisibleTo(&form); }));
        PatternShown(form, 40, 30, 8, 1);
    };
    // Runs inside the first box. Faults arriving through the watcher and through the paint while
    // that box waits open no second box, as MostOpen and the one recorded message show.
    boxes.WhileOpen = [&] {
        mend();  // the screen is drawn while the box waits
        breakInWatcher();
        mend();
        breakInPaint();
    };

    breakInPaint();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].kind, platform::TMsgDlgType::mtError);
    EXPECT_EQ(boxes.messages[0].text,
              "The screen does not fit the shared memory: 1024 x 1100 pixels at 32 bits take 4505600 bytes from "
              "offset 65536, but the shared memory has only 4259840 bytes.");
    EXPECT_EQ(boxes.AskedInRepaint, std::vector<bool>{false});
    EXPECT_EQ(boxes.MostOpen, 1);

    // The clock stood at 0 when the first box was answered.
    now = ErrorBoxQuietMs - 1;  // since the box was answered
    mend();
    breakInWatcher();
    mend();
    // Still inside the quiet time, so this fault opens no box.
    breakInPaint();
    EXPECT_EQ(boxes.messages.size(), 1u);
    // The quiet time has just ended, so the next fault opens a box again.
    now = ErrorBoxQuietMs;
    mend();
    breakInPaint();
    EXPECT_EQ(boxes.messages.size(), 2u);
    EXPECT_EQ(boxes.AskedInRepaint, (std::vector<bool>{false, false}));
}

TEST_F(MainForm, AnotherFaultInTheQuietTimeIsHeldBackAndShownWhenItEnds) {
    TWatchedConsole console(2);
    ASSERT_TRUE(console.Shown());
    auto [boxes, driver, form, now] = console.Parts();
    for (const char* command : {"set width 1024", "set height 1100", "set bpp 32", "signal"})
        ASSERT_EQ(driver.Command(command), "");
    ASSERT_TRUE(ProcessUntil([&] { return boxes.messages.size() == 1; }));

    // Within the quiet time a peer cuts the mutex short: news, not the same
    // fault again, and its report comes only once.
    now = 1000;
    // POSIX shared objects live under /dev/shm, where the driver's mutex can be cut to zero
    // length.
    const std::string mutex = "/dev/shm" + platform::KernelObjectPath(DisplayMutexName);
    ASSERT_EQ(truncate(mutex.c_str(), 0), 0);
    ASSERT_EQ(driver.Command("signal"), "");
    // A fault other than the first is held back during the quiet time instead of being dropped.
    ASSERT_TRUE(ProcessUntil([&] { return form.LinkErrorBoxes().Holding(); }));
    form.ShowHeldUpdateError();  // as its timer does: too early yet
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.messages.size(), 1u);

    now = ErrorBoxQuietMs;
    // At the end of the quiet time the held report is shown, and the form no longer holds it.
    form.ShowHeldUpdateError();
    ASSERT_TRUE(ProcessUntil([&] { return boxes.messages.size() == 2; }));
    EXPECT_EQ(boxes.messages[1].text, SSharedMutexCutShort);
    EXPECT_FALSE(form.LinkErrorBoxes().Holding());
}

TEST_F(MainForm, AsksForTheDriverAtActivationUntilItIsInstalled) {
    UninstallVdd();
    TMainForm form;
    ASSERT_FALSE(VddFileName.empty());
    // No at the first activation, Yes at the second, which installs the driver.
    Dialogs.messageAnswers = {platform::mrNo, platform::mrYes};
    form.FormActivate();
    form.FormActivate();
    ASSERT_EQ(Dialogs.messages.size(), 2u);
    EXPECT_EQ(Dialogs.messages[0].text, "Virtual device driver 'vistrel.dll' is not installed. Install it now ?");
    EXPECT_EQ(Dialogs.messages[0].kind, platform::TMsgDlgType::mtInformation);
    EXPECT_EQ(Dialogs.messages[0].buttons,
              (std::vector<platform::TMsgDlgBtn>{platform::TMsgDlgBtn::mbYes, platform::TMsgDlgBtn::mbNo}));
    EXPECT_TRUE(IsVddInstalled());
    // Once the driver is installed, activation asks nothing.
    form.FormActivate();
    EXPECT_EQ(Dialogs.messages.size(), 2u);
}

TEST_F(MainForm, YesToTheDriverQuestionSaysWhenTheListMayNotBeChanged) {
    UninstallVdd();
    const std::string before = testsupport::ReadFileText(Hives.MachineHive());
    // The driver list is kept in the machine hive, and making it read-only makes the install fail.
    ASSERT_EQ(chmod(Hives.MachineHive().c_str(), 0444), 0);
    TMainForm form;
    form.show();
    Dialogs.messageAnswers = {platform::mrYes, platform::mrOk};
    // Activation asks the question at once; Yes leads to the error box for the hive that could not
    // be written.
    QApplication::setActiveWindow(&form);
    ASSERT_EQ(Dialogs.messages.size(), 2u);
    EXPECT_EQ(Dialogs.messages[1].kind, platform::TMsgDlgType::mtError);
    EXPECT_EQ(Dialogs.messages[1].text,
              "Failed to set data for 'VDD'\n" + Hives.MachineHive() + ": Permission denied.");
    EXPECT_FALSE(IsVddInstalled());
    // The failed write left the hive as it was.
    EXPECT_EQ(testsupport::ReadFileText(Hives.MachineHive()), before);
}

TEST_F(MainForm, TheQuestionComesWhenTheWindowBecomesTheProgramsActiveForm) {
    UninstallVdd();
    TMainForm form;
    QWidget other;
    form.show();
    other.show();
    // Three answers are ready, though only two boxes are expected.
    Dialogs.messageAnswers = {platform::mrNo, platform::mrNo, platform::mrNo};
    QApplication::setActiveWindow(&form);  // start-up
    EXPECT_EQ(Dialogs.messages.size(), 1u);
    // Coming back from another window of the same program asks again.
    QApplication::setActiveWindow(&other);  // another window of the program, and back
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(Dialogs.messages.size(), 2u);
    // Coming back from another program asks nothing.
    QApplication::setActiveWindow(nullptr);  // another program, and back
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(Dialogs.messages.size(), 2u);
}

TEST_F(MainForm, AFailedLinkLeavesAWorkingWindowThatAsksNothingAndStoresNothing) {
    setenv("KAVRIN_OBJECT_NAMESPACE", "no/such/folder/", 1);  // no object can be made under it
    testsupport::WriteFileText(Hives.UserHive(), ZoomTwoHive);
    UninstallVdd();
    // With no driver name, nothing leads activation to the question.
    VddFileName.clear();
    {
        Dialogs.messageAnswers = {platform::mrOk};
        TMainForm form;
        ASSERT_EQ(Dialogs.messages.size(), 1u);  // the system error of the mutex
        EXPECT_EQ(Dialogs.messages[0].kind, platform::TMsgDlgType::mtError);
        EXPECT_FALSE(form.Link().Linked());
        // Activation, a key and a zoom toggle all work on the unlinked window without opening a
        // box.
        form.FormActivate();
        QTest::keyClick(&form, Qt::Key_A);
        form.actZoom2x->trigger();
        EXPECT_EQ(Dialogs.messages.size(), 1u);
    }
    // The exit of a window that failed to link left the stored zoom of 2 as it was.
    EXPECT_EQ(testsupport::ReadFileText(Hives.UserHive()), ZoomTwoHive);
}

TEST_F(MainForm, OptionsAfterAFailedStartKeepTheStoredZoomAndAreStoredAtExit) {
    setenv("KAVRIN_OBJECT_NAMESPACE", "no/such/folder/", 1);
    testsupport::WriteFileText(Hives.UserHive(), ZoomTwoHive);
    TOptionsDialog dialog;
    {
        Dialogs.messageAnswers = {platform::mrOk};
        // Settings are not read at this failed start, so the window starts with the defaults.
        TMainForm form;
        ASSERT_FALSE(form.Link().Linked());
        form.ExecuteOptions = [&](TSettings& settings) { return dialog.Execute(settings); };
        platform::ui::test::WhenModal([&](QWidget*) { dialog.btnOK->click(); });
        form.actOptions->trigger();
        TSettings stored{};
        LoadSettings(stored);
        EXPECT_EQ(stored.Zoom, 2);  // never read at start, so not the window's
        form.actZoom2x->trigger();  // the settings are known now: the exit stores them
        EXPECT_EQ(form.Settings().Zoom, 2);
        // Toggled twice, the zoom in use is 1, and the exit stores it over the hive's 2.
        form.actZoom2x->trigger();
    }
    TSettings stored{};
    LoadSettings(stored);
    EXPECT_EQ(stored.Zoom, 1);
}

// The hive is held by another program for longer than a load waits while
// the window starts: the window runs with the defaults, and neither the
// exit nor an options dialog whose read fails writes them over the values
// that the hive holds.
TEST_F(MainForm, SettingsThatCouldNotBeReadAreNotWrittenOverTheStoredOnes) {
    // Every value is stored, so any write of the defaults would change the hive's text.
    const std::string stored =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kavrin\\Vistrel]\r\n"
        "\"MaxBitmapSize\"=dword:00100000\r\n\"WinSegment\"=dword:0000e000\r\n\"WinSize\"=dword:00004000\r\n"
        "\"Granularity\"=dword:00002000\r\n\"Time1\"=dword:00000014\r\n\"Time2\"=dword:0000001e\r\n"
        "\"Zoom\"=dword:00000002\r\n\r\n";
    testsupport::WriteFileText(Hives.UserHive(), stored);
    // The exclusive lock outlasts the load's wait at start, so the window cannot read the hive.
    const int held = open(Hives.UserHive().c_str(), O_RDONLY | O_CLOEXEC);  // as another program's change holds it
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    TOptionsDialog dialog;
    {
        TMainForm form;
        // 524288 is the default, not the hive's 0x00100000.
        EXPECT_EQ(form.Settings().MaxBitmapSize, 524288) << "the defaults stand for this run";
        form.actZoom2x->trigger();
        form.ExecuteOptions = [&](TSettings& settings) {
            EXPECT_EQ(settings.MaxBitmapSize, 524288);
            // Returning false leaves the options unchanged and nothing stored.
            return false;
        };
        form.actOptions->trigger();
        // The lock is released before the window is destroyed, so the exit could write but must
        // not.
        close(held);
    }
    EXPECT_EQ(testsupport::ReadFileText(Hives.UserHive()), stored);
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(MainForm, TheZoomIsStoredByTheOptionsAndAtExitAsItIsInUse) {
    TOptionsDialog dialog;
    {
        TMainForm form;
        form.ExecuteOptions = [&](TSettings& settings) { return dialog.Execute(settings); };
        // The zoom in use is 2 while the hive still holds the default.
        form.actZoom2x->trigger();
        platform::ui::test::WhenModal([&](QWidget*) { dialog.btnOK->click(); });
        form.actOptions->trigger();
        EXPECT_EQ(form.Settings().Zoom, 2);  // not the stored 1 read again
        TSettings stored{};
        LoadSettings(stored);
        EXPECT_EQ(stored.Zoom, 2);
        // Toggled back to 1, and the exit stores that.
        form.actZoom2x->trigger();
    }
    TSettings stored{};
    LoadSettings(stored);
    EXPECT_EQ(stored.Zoom, 1);
}

TEST_F(MainForm, ADriverHoldingTheMutexFreezesNeitherTheWindowNorItsExit) {
    TDriverProcess driver;
    ASSERT_EQ(driver.Command("screen 40 30 8"), "");
    // The driver now holds the shared mutex.
    ASSERT_EQ(driver.Command("hold"), "");
    {
        TMainForm form;  // opens the link without the mutex after a while
        form.show();
        ASSERT_TRUE(form.Link().Linked());
        QTest::keyClick(&form, Qt::Key_B);
        form.PaintBox->repaint();
        // With the mutex held, the key waits in the link's pending input.
        EXPECT_EQ(form.Link().PendingInput().Keys, (std::vector<uint16_t>{'b'}));
        ASSERT_EQ(driver.Command("release"), "");
        ASSERT_TRUE(ProcessUntil([&] { return form.PaintBox->isVisibleTo(&form); }));
        PatternShown(form, 40, 30, 8, 1);
        // After release, the held key reaches the driver's queue.
        EXPECT_EQ(driver.Command("keys"), "0x062");
        ASSERT_EQ(driver.Command("hold"), "");
        // Exit with the mutex held again; no box appears and the window's destruction returns.
        form.actFileExit->trigger();
    }
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(MainForm, AReadOnlySettingsHiveGivesItsZoomAndTheFailedSaveIsShownOnceAtExit) {
    testsupport::WriteFileText(Hives.UserHive(), ZoomTwoHive);
    // The hive can be read but not written.
    ASSERT_EQ(chmod(Hives.UserHive().c_str(), 0444), 0);
    {
        TMainForm form;
        EXPECT_TRUE(form.actZoom2x->isChecked());
        EXPECT_EQ(form.Settings().Zoom, 2);
        // The answer for the one box the failed save at destruction shows.
        Dialogs.messageAnswers = {platform::mrOk};
    }
    ASSERT_EQ(Dialogs.messages.size(), 1u);
    EXPECT_EQ(Dialogs.messages[0].kind, platform::TMsgDlgType::mtError);
    // The first value that fails to be written is the one named.
    EXPECT_EQ(Dialogs.messages[0].text,
              "Failed to set data for 'MaxBitmapSize'\n" + Hives.UserHive() + ": Permission denied.");
    EXPECT_EQ(testsupport::ReadFileText(Hives.UserHive()), ZoomTwoHive);
}

TEST(ProgramStart, TheTitleComesFromTheProgramFileWhenNoneIsSet) {
    // Only the file name counts.
    EXPECT_EQ(platform::ui::DefaultTitle("/usr/local/bin/vistrel"), "vistrel");
    // "VISTREL.EXE" and "ViStrel.test.bin" both give "Vistrel"; neither extension is kept.
    EXPECT_EQ(platform::ui::DefaultTitle("/opt/Kavrin/VISTREL.EXE"), "Vistrel");
    EXPECT_EQ(platform::ui::DefaultTitle("build/ViStrel.test.bin"), "Vistrel");
    // The dot in the folder /x.y is ignored, and a name that starts with a dot leaves nothing.
    EXPECT_EQ(platform::ui::DefaultTitle("/x.y/.hidden"), "");
}
