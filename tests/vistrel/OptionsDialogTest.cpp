/*
 * Drives the options dialog as a user would and checks its layout and tab order, how it shows and
 * parses the settings, which inputs it refuses and with what message and focus, and how its driver
 * buttons change the machine hive at once. Each test gets a fixture with temporary hives, scripted
 * message boxes, one dialog and one settings record. Execute registers a script that runs once the
 * dialog is shown modal, then returns the dialog's result. Boxes the dialog raises are recorded in
 * FDialogs and take their answers from messageAnswers, so a test queues an answer before the click
 * that raises a box.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/base/Dialogs.h"
#include "platform/base/Registry.h"
#include "platform/ui/Strings.h"
#include "tests/support/TempHives.h"
#include "tests/testmain/GuiTest.h"
#include "vistrel/src/dlgOptions.h"

using namespace platform;
using namespace vistrel;
using platform::ui::test::FocusWidget;
using platform::ui::test::WhenModal;
using testsupport::ReadFileText;
using testsupport::TempHives;

namespace {

// Tries edit, then label, then push button; any other widget, including a null focus widget, gives
// "" so failure messages can still print it.
std::string Text(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().toStdString();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().toStdString();
    if (auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text().toStdString();
    return "";
}

// Clears the edit, then sends real key clicks, so the dialog gets the same events a user's typing
// would produce rather than a programmatic setText.
void Type(QLineEdit* edit, const char* text) {
    edit->clear();
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with the same driver file name for install checks and a default
        // settings record.
        VddFileName = "/opt/kavrin/bin/vistrel.dll";
        DefaultSettings(FSettings);
    }

    // Runs Execute on FSettings with the script acting in the shown dialog.
    bool Execute(std::function<void(TOptionsDialog&)> script) {
        // The hook must be registered before Execute, because Execute blocks in the modal loop;
        // each script ends by closing the dialog.
        WhenModal([&](QWidget*) { script(FDialog); });
        return FDialog.Execute(FSettings);
    }
    // Presses OK expecting a refusal with this message and focus.
    void ExpectRefused(const std::string& message, QLineEdit* focus) {
        // Counting the boxes before the click proves OK raised exactly one new box; mrOk is queued
        // first because the box is shown while the click is being handled.
        const size_t asked = FDialogs.messages.size();
        FDialogs.messageAnswers.push_back(mrOk);
        QTest::mouseClick(FDialog.btnOK, Qt::LeftButton);
        // ASSERT only leaves this helper, so the caller still clicks Cancel and the modal loop
        // still ends.
        ASSERT_EQ(FDialogs.messages.size(), asked + 1) << message;
        const TMessageRequest& request = FDialogs.messages.back();
        EXPECT_EQ(request.text, message);
        EXPECT_EQ(request.kind, TMsgDlgType::mtError);
        EXPECT_EQ(request.buttons, std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK});
        EXPECT_TRUE(FDialog.isVisible()) << message;
        EXPECT_EQ(FocusWidget(), focus) << message << " focus on " << Text(FocusWidget());
    }

    // Members are built in declaration order and destroyed in reverse, so the temporary hives
    // exist before the dialog and settings and outlast them.
    TempHives FHives;
    TScriptedDialogs FDialogs;
    TOptionsDialog FDialog;
    TSettings FSettings;
};

}  // namespace

TEST_F(OptionsDialogTest, ControlsTabOrderAndLayout) {
    EXPECT_EQ(FDialog.Caption(), "Options");
    // Minimum equal to maximum means the dialog cannot be resized.
    EXPECT_EQ(FDialog.size(), QSize(296, 255));
    EXPECT_EQ(FDialog.minimumSize(), FDialog.maximumSize());

    struct Row {
        QLabel* label;
        const char* caption;
        QLineEdit* edit;
        QLabel* unit;
        const char* unitCaption;
    } rows[] = {
        {FDialog.lblMaxBitmapSize, "Max Bitmap Size:", FDialog.edMaxBitmapSize, FDialog.Label1, "KB"},
        {FDialog.lblWinSeg, "Window Segment:", FDialog.edWinSeg, nullptr, ""},
        {FDialog.lblWinSize, "Window Size:", FDialog.edWinSize, FDialog.Label3, "KB"},
        {FDialog.lblGranularity, "Granularity:", FDialog.edGranularity, FDialog.Label4, "KB"},
        {FDialog.lblTime1, "Time #1:", FDialog.edTime1, FDialog.Label5, "ms"},
        {FDialog.lblTime2, "Time #2:", FDialog.edTime2, FDialog.Label6, "ms"},
    };
    // Edits sit in one column at x 160, each 89x21, stepping 24 down from 16: 16, 40, 64, 88, 112,
    // 136. Labels end left of that column and unit labels sit at x 264.
    int top = 16;
    for (const Row& row : rows) {
        EXPECT_EQ(Text(row.label), row.caption);
        EXPECT_EQ(row.edit->geometry(), QRect(160, top, 89, 21)) << row.caption;
        EXPECT_LT(row.label->geometry().right(), 160) << row.caption;
        if (row.unit) {
            EXPECT_EQ(Text(row.unit), row.unitCaption);
            EXPECT_EQ(row.unit->x(), 264);
        }
        EXPECT_TRUE(FDialog.Bevel1->geometry().contains(row.edit->geometry())) << row.caption;
        top += 24;
    }
    EXPECT_EQ(Text(FDialog.lblVDD), "Virtual Device Driver:");
    EXPECT_TRUE(FDialog.Bevel2->geometry().contains(FDialog.btnUninstallVdd->geometry()));
    EXPECT_FALSE(FDialog.Bevel1->geometry().intersects(FDialog.Bevel2->geometry()));
    // Nothing but the bevels overlaps, and everything lies inside the dialog.
    const auto isBevel = [bevel1 = FDialog.Bevel1, bevel2 = FDialog.Bevel2](const QWidget* w) { return w == bevel1 || w == bevel2; };
    // Only direct children are compared, each pair once through the pointer order a < b; the
    // bevels are left out because they frame the other controls.
    const QList<QWidget*> controls = FDialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* a : controls) {
        EXPECT_TRUE(FDialog.rect().contains(a->geometry())) << a->objectName().toStdString();
        for (QWidget* b : controls)
            if (a < b && !isBevel(a) && !isBevel(b)) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " / " << b->objectName().toStdString();
            }
    }
    EXPECT_EQ(FDialog.DefaultButton(), FDialog.btnOK);
    EXPECT_EQ(FDialog.CancelButton(), FDialog.btnCancel);

    std::vector<std::string> names;
    Execute([&](TOptionsDialog& d) {
        EXPECT_EQ(FocusWidget(), d.edMaxBitmapSize);
        // Ten Tab presses starting from the first edit record a nine-stop cycle that wraps back to
        // edMaxBitmapSize. The disabled Uninstall button is skipped, and edTime2 comes after
        // Cancel.
        for (int i = 0; i < 10; ++i) {
            names.push_back(FocusWidget()->objectName().toStdString());
            QTest::keyClick(FocusWidget(), Qt::Key_Tab);
        }
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"edMaxBitmapSize", "edWinSeg", "edWinSize",
                                               "edGranularity", "edTime1", "btnInstallVdd",
                                               "btnOK", "btnCancel", "edTime2", "edMaxBitmapSize"}))
        << "Uninstall is disabled while the driver is not installed";
}

TEST_F(OptionsDialogTest, ShowsAndStoresTheSettings) {
    // 100000 bytes is 97.66 KB, shown truncated as 97, while 16384 and 4096 show as 16 and 4 KB.
    // Pressing Return with no edits therefore still stores 97 * 1024 = 99328 bytes.
    FSettings = TSettings{100000, 0xE400, 16384, 4096, 10, 500, 2};
    EXPECT_TRUE(Execute([](TOptionsDialog& d) {
        EXPECT_EQ(Text(d.edMaxBitmapSize), "97");  // 97.6 kilobytes, rounded down
        EXPECT_EQ(Text(d.edWinSeg), "$E400");
        EXPECT_EQ(Text(d.edWinSize), "16");
        EXPECT_EQ(Text(d.edGranularity), "4");
        EXPECT_EQ(Text(d.edTime1), "10");
        EXPECT_EQ(Text(d.edTime2), "500");
        // Return in an edit fires the default button, OK.
        QTest::keyClick(d.edTime2, Qt::Key_Return);
    }));
    EXPECT_TRUE(FSettings == (TSettings{97 * 1024, 0xE400, 16384, 4096, 10, 500, 2}));

    // 0x100 is padded to four hex digits after the $ sign.
    FSettings.WinSegment = 0x100;  // short segments get their leading zeros
    Execute([](TOptionsDialog& d) {
        EXPECT_EQ(Text(d.edWinSeg), "$0100");
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
}

TEST_F(OptionsDialogTest, WindowSegmentSpellings) {
    // Every spelling means 53248 (0xD000): $ with either case of hex digits, 0x or 0X, a bare x,
    // or decimal with leading spaces.
    for (const char* spelling : {"$D000", "$d000", "0xD000", "0XD000", "xD000", "53248", "  53248"}) {
        // The segment is reset before each round, so a stored 53248 can only come from the typed
        // text.
        FSettings.WinSegment = 0xE000;
        EXPECT_TRUE(Execute([&](TOptionsDialog& d) {
            Type(d.edWinSeg, spelling);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        })) << spelling;
        EXPECT_EQ(FSettings.WinSegment, 53248) << spelling;
    }
    EXPECT_TRUE(FDialogs.messages.empty());
}

TEST_F(OptionsDialogTest, RefusedValuesKeepTheDialogOpen) {
    struct Case {
        // Pointers to members let the table name edits before any dialog exists. Limits checked:
        // segment 53248 to 59392 in steps of 1024 ($D100 = 53504 is not a multiple). Window size 4
        // to 64 and a multiple of granularity. Granularity 4 up to the window size. Bitmap 64 to
        // 2048. Time2 10 to 500. Empty text, a trailing space or a signed hex value is not an
        // integer.
        std::vector<std::pair<QLineEdit* TOptionsDialog::*, const char*>> edits;
        const char* message;
        QLineEdit* TOptionsDialog::*focus;
    } cases[] = {
        {{{&TOptionsDialog::edWinSeg, "$D100"}}, "Value must be aligned to 1024.", &TOptionsDialog::edWinSeg},
        {{{&TOptionsDialog::edWinSeg, "$C000"}}, "Value must be between 53248 to 59392.",
         &TOptionsDialog::edWinSeg},
        {{{&TOptionsDialog::edWinSeg, "$EC00"}}, "Value must be between 53248 to 59392.",
         &TOptionsDialog::edWinSeg},
        {{{&TOptionsDialog::edWinSize, "12"}, {&TOptionsDialog::edGranularity, "8"}},
         "Value must be aligned to 8.", &TOptionsDialog::edWinSize},
        {{{&TOptionsDialog::edWinSize, "8"}, {&TOptionsDialog::edGranularity, "16"}},
         "Value must be between 4 to 8.", &TOptionsDialog::edGranularity},
        {{{&TOptionsDialog::edWinSize, "65"}}, "Value must be between 4 to 64.", &TOptionsDialog::edWinSize},
        {{{&TOptionsDialog::edMaxBitmapSize, "63"}}, "Value must be between 64 to 2048.",
         &TOptionsDialog::edMaxBitmapSize},
        {{{&TOptionsDialog::edMaxBitmapSize, ""}}, "Value must be integer type.",
         &TOptionsDialog::edMaxBitmapSize},
        {{{&TOptionsDialog::edTime1, "50 "}}, "Value must be integer type.", &TOptionsDialog::edTime1},
        {{{&TOptionsDialog::edGranularity, "-$10"}}, "Value must be integer type.",
         &TOptionsDialog::edGranularity},
        {{{&TOptionsDialog::edTime2, "9"}}, "Value must be between 10 to 500.", &TOptionsDialog::edTime2},
        // The first failure in the order of the checks is the one reported.
        {{{&TOptionsDialog::edTime2, "x"}, {&TOptionsDialog::edMaxBitmapSize, "4096"}},
         "Value must be between 64 to 2048.", &TOptionsDialog::edMaxBitmapSize},
    };
    // A refused OK followed by Cancel must leave the record exactly as it was.
    const TSettings before = FSettings;
    for (const Case& c : cases) {
        EXPECT_FALSE(Execute([&](TOptionsDialog& d) {
            for (const auto& [edit, text] : c.edits)
                Type(d.*edit, text);
            ExpectRefused(c.message, d.*c.focus);
            QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        })) << c.message;
        EXPECT_TRUE(FSettings == before) << c.message;
    }
}

TEST_F(OptionsDialogTest, EscAndTheCloseBoxSkipTheChecks) {
    // Escape and the close box both end the dialog with false without running any check, even with
    // the invalid "oops" in edTime1.
    for (bool byCloseBox : {false, true}) {
        EXPECT_FALSE(Execute([&](TOptionsDialog& d) {
            Type(d.edTime1, "oops");
            if (byCloseBox)
                d.close();
            else
                QTest::keyClick(d.edTime1, Qt::Key_Escape);
        }));
    }
    EXPECT_TRUE(FDialogs.messages.empty());
}

TEST_F(OptionsDialogTest, CancelChangesNeitherTheRecordNorTheRegistry) {
    // The record is loaded from the user hive, so the file text is a baseline for proving that
    // Cancel writes nothing.
    LoadSettings(FSettings);
    const TSettings before = FSettings;
    const std::string stored = ReadFileText(FHives.UserHive());
    EXPECT_FALSE(Execute([](TOptionsDialog& d) {
        Type(d.edMaxBitmapSize, "1024");
        Type(d.edTime1, "100");
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    }));
    EXPECT_TRUE(FSettings == before);
    EXPECT_EQ(ReadFileText(FHives.UserHive()), stored);
}

TEST_F(OptionsDialogTest, OkStoresInTheRegistry) {
    LoadSettings(FSettings);
    FSettings.Zoom = 2;
    ASSERT_TRUE(Execute([](TOptionsDialog& d) {
        Type(d.edMaxBitmapSize, "1024");
        Type(d.edWinSeg, "$E800");
        Type(d.edWinSize, "64");
        Type(d.edGranularity, "16");
        // Hex also works here: $64 is 100 ms. Stored values: 1024 KB is 0x100000, 64 KB is 65536,
        // 16 KB is 16384. Time2 keeps the loaded 50, and Zoom, which the dialog never shows, keeps
        // 2.
        Type(d.edTime1, "$64");
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
    }));
    // The dialog only fills FSettings; the hive changes only through SaveSettings.
    SaveSettings(FSettings);
    TSettings loaded;
    LoadSettings(loaded);
    EXPECT_TRUE(loaded == (TSettings{1024 * 1024, 0xE800, 65536, 16384, 100, 50, 2}));
    const std::string hive = ReadFileText(FHives.UserHive());
    // Values are written as lowercase eight-digit dwords with CRLF, with MaxBitmapSize directly
    // before WinSegment.
    EXPECT_NE(hive.find("\"MaxBitmapSize\"=dword:00100000\r\n\"WinSegment\"=dword:0000e800\r\n"),
              std::string::npos)
        << hive;
}

TEST_F(OptionsDialogTest, DriverButtonsActAtOnce) {
    // Install and Uninstall write the machine hive at the click and swap which button is enabled;
    // Cancel afterwards does not undo that.
    Execute([&](TOptionsDialog& d) {
        EXPECT_TRUE(d.btnInstallVdd->isEnabled());
        EXPECT_FALSE(d.btnUninstallVdd->isEnabled());
        QTest::mouseClick(d.btnInstallVdd, Qt::LeftButton);
        EXPECT_TRUE(IsVddInstalled());
        EXPECT_FALSE(d.btnInstallVdd->isEnabled());
        EXPECT_TRUE(d.btnUninstallVdd->isEnabled());
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
    EXPECT_TRUE(IsVddInstalled()) << "Cancel does not undo the installation";

    Execute([&](TOptionsDialog& d) {
        EXPECT_FALSE(d.btnInstallVdd->isEnabled());
        EXPECT_TRUE(d.btnUninstallVdd->isEnabled());
        QTest::mouseClick(d.btnUninstallVdd, Qt::LeftButton);
        EXPECT_FALSE(IsVddInstalled());
        EXPECT_TRUE(d.btnInstallVdd->isEnabled());
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
    EXPECT_TRUE(FDialogs.messages.empty());
}

TEST_F(OptionsDialogTest, FailedInstallLeavesTheButtons) {
    // The machine hive must exist before BlockWrites can act on it.
    UninstallVdd();  // creates the machine's hive
    Execute([&](TOptionsDialog& d) {
        FHives.BlockWrites(FHives.MachineHive());
        FDialogs.messageAnswers.push_back(mrOk);
        QTest::mouseClick(d.btnInstallVdd, Qt::LeftButton);
        // The expected text names the hive's lock path and the system error after the 'VDD' value
        // name.
        ASSERT_EQ(FDialogs.messages.size(), 1u);
        EXPECT_EQ(FDialogs.messages[0].text,
                  "Failed to set data for 'VDD'\n" + FHives.MachineHive() + ".lock: Is a directory.");
        EXPECT_TRUE(d.btnInstallVdd->isEnabled());
        EXPECT_FALSE(d.btnUninstallVdd->isEnabled());
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
}

TEST_F(OptionsDialogTest, AMachineHiveThatMayNotBeChangedIsSaidAndLeavesTheButtons) {
    // Runs once in each driver state: the hive is made read-only, and the button that would change
    // it is clicked. Exactly one error box is expected, with the buttons and the hive's bytes
    // unchanged. The file's mode is restored at the end of each round so the next round can write
    // again.
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "Uninstall" : "Install");
        installed ? InstallVdd() : UninstallVdd();
        const std::string before = ReadFileText(FHives.MachineHive());
        ASSERT_EQ(chmod(FHives.MachineHive().c_str(), 0444), 0);
        // Clearing the list makes messages[0] this round's box.
        FDialogs.messages.clear();
        Execute([&](TOptionsDialog& d) {
            FDialogs.messageAnswers.push_back(mrOk);
            QTest::mouseClick(installed ? d.btnUninstallVdd : d.btnInstallVdd, Qt::LeftButton);
            ASSERT_EQ(FDialogs.messages.size(), 1u);
            EXPECT_EQ(FDialogs.messages[0].kind, TMsgDlgType::mtError);
            EXPECT_EQ(FDialogs.messages[0].text,
                      "Failed to set data for 'VDD'\n" + FHives.MachineHive() + ": Permission denied.");
            EXPECT_EQ(d.btnInstallVdd->isEnabled(), !installed);
            EXPECT_EQ(d.btnUninstallVdd->isEnabled(), installed);
            EXPECT_TRUE(d.isVisible());
            QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        });
        EXPECT_EQ(IsVddInstalled(), installed);
        EXPECT_EQ(ReadFileText(FHives.MachineHive()), before);
        ASSERT_EQ(chmod(FHives.MachineHive().c_str(), 0644), 0);
    }
}
