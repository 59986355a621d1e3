/*
 * Builds the options dialog's widgets at fixed places, fills its edits from a TSettings and, on
 * OK, writes them back. Execute runs ShowSettings, then ShowVddInstalled, then ShowModal. If the
 * dialog closes with mrOk, FormCloseQuery lets ValidateInput keep it open until every edit passes,
 * and ApplyEdits then stores the values. Sizes are kept in bytes but edited in kilobytes, and the
 * window segment is shown in "$" hexadecimal. The driver buttons act at once, whatever the
 * dialog's result.
 */
#include "vistrel/src/dlgOptions.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <iterator>

#include "platform/base/Dialogs.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/Strings.h"
#include "vistrel/src/uResStr.h"

namespace vistrel {

using namespace platform;
using platform::ui::ToAnsi;
using platform::ui::ToQString;

// Nothing in this file assigns it, so it stays null until other code does.
TOptionsDialog* OptionsDialog = nullptr;

namespace {

// The settings' rows: 24 pixels apart from the top, edits at x 160, units at x 264.
constexpr int kFirstRowTop = 16;
constexpr int kRowStep = 24;
constexpr int kLabelLeft = 16;
constexpr int kEditLeft = 160;
constexpr int kEditWidth = 89;
constexpr int kEditHeight = 21;
constexpr int kUnitLeft = 264;
constexpr int kLabelOffset = 4;  // puts a label's text on its edit's text line
// Factor between the byte counts in TSettings and the kilobytes typed into the edits.
constexpr int kKilobyte = 1024;

// Row 3, for example, gives 16 + 3 * 24 = 88.
int RowTop(int row) {
    return kFirstRowTop + row * kRowStep;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int left, int top) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    // Only a position is given, so the label is sized to its caption.
    label->adjustSize();
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int row) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(kEditLeft, RowTop(row), kEditWidth, kEditHeight);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width = 75) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Every button is 25 pixels high; only the width varies.
    button->setGeometry(left, top, width, 25);
    return button;
}

QFrame* MakeBevel(QWidget* parent, const char* name, const QRect& place) {
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(place);
    return bevel;
}

// "$" and at least four upper-case hexadecimal digits.
AnsiString Segment(int32_t value) {
    char text[16];
    // The cast makes a negative value print as eight hexadecimal digits, which still fits the
    // buffer. For example, 0xD000 gives "$D000" and 0x400 gives "$0400".
    std::snprintf(text, sizeof text, "$%04X", static_cast<uint32_t>(value));
    return text;
}

AnsiString FormatNumbers(const char* pattern, int32_t first, int32_t second = 0) {
    char text[128];
    // Patterns with one number leave the second argument unused, and snprintf cuts text longer
    // than 127 characters.
    std::snprintf(text, sizeof text, pattern, first, second);
    return text;
}

int32_t EditNumber(const QLineEdit* edit) {
    // Does no error check, so callers first make sure the text parses as a number.
    return StrToInt(ToAnsi(edit->text()));
}

void SetEditText(QLineEdit* edit, const AnsiString& text) {
    edit->setText(ToQString(text));
}

}  // namespace

TOptionsDialog::TOptionsDialog(QWidget* parent) : TModalDialog(parent) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setFont(platform::ui::DialogFont());
    SetCaption("Options");
    // Fits both bevels (x 8 to 288) and the OK and Cancel buttons, whose bottom edge is at 222 +
    // 25 = 247.
    SetFixedClientSize(296, 255);
    SetPosition(platform::ui::TPosition::poMainFormCenter);
    CreateControls();

    SetButtonResult(btnOK, mrOk);
    SetButtonResult(btnCancel, mrCancel);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    platform::ui::OnEvent(btnInstallVdd, &QPushButton::clicked, this, [this] { btnInstallVddClick(); });
    platform::ui::OnEvent(btnUninstallVdd, &QPushButton::clicked, this, [this] { btnUninstallVddClick(); });
}

void TOptionsDialog::CreateControls() {
    Bevel1 = MakeBevel(this, "Bevel1", QRect(8, 8, 280, 153));
    lblMaxBitmapSize = MakeLabel(this, "lblMaxBitmapSize", "Max Bitmap Size:", kLabelLeft, RowTop(0) + kLabelOffset);
    edMaxBitmapSize = MakeEdit(this, "edMaxBitmapSize", 0);
    Label1 = MakeLabel(this, "Label1", "KB", kUnitLeft, RowTop(0) + kLabelOffset);
    lblWinSeg = MakeLabel(this, "lblWinSeg", "Window Segment:", kLabelLeft, RowTop(1) + kLabelOffset);
    edWinSeg = MakeEdit(this, "edWinSeg", 1);
    lblWinSize = MakeLabel(this, "lblWinSize", "Window Size:", kLabelLeft, RowTop(2) + kLabelOffset);
    edWinSize = MakeEdit(this, "edWinSize", 2);
    Label3 = MakeLabel(this, "Label3", "KB", kUnitLeft, RowTop(2) + kLabelOffset);
    lblGranularity = MakeLabel(this, "lblGranularity", "Granularity:", kLabelLeft, RowTop(3) + kLabelOffset);
    edGranularity = MakeEdit(this, "edGranularity", 3);
    Label4 = MakeLabel(this, "Label4", "KB", kUnitLeft, RowTop(3) + kLabelOffset);
    lblTime1 = MakeLabel(this, "lblTime1", "Time #1:", kLabelLeft, RowTop(4) + kLabelOffset);
    edTime1 = MakeEdit(this, "edTime1", 4);
    Label5 = MakeLabel(this, "Label5", "ms", kUnitLeft, RowTop(4) + kLabelOffset);
    lblTime2 = MakeLabel(this, "lblTime2", "Time #2:", kLabelLeft, RowTop(5) + kLabelOffset);
    edTime2 = MakeEdit(this, "edTime2", 5);
    Label6 = MakeLabel(this, "Label6", "ms", kUnitLeft, RowTop(5) + kLabelOffset);

    Bevel2 = MakeBevel(this, "Bevel2", QRect(8, 168, 280, 41));
    lblVDD = MakeLabel(this, "lblVDD", "Virtual Device Driver:", kLabelLeft, 182);
    // Narrower than OK and Cancel, to leave the label its room.
    btnInstallVdd = MakeButton(this, "btnInstallVdd", "Install", 149, 176, 65);
    btnUninstallVdd = MakeButton(this, "btnUninstallVdd", "Uninstall", 218, 176, 65);
    btnOK = MakeButton(this, "btnOK", "OK", 128, 222);
    btnCancel = MakeButton(this, "btnCancel", "Cancel", 208, 222);

    // Time #2 comes last, after the buttons.
    QWidget* const tabOrder[] = {edMaxBitmapSize, edWinSeg,        edWinSize, edGranularity, edTime1,
                                 btnInstallVdd,   btnUninstallVdd, btnOK,     btnCancel,     edTime2};
    // Chains neighbouring pairs, so the 10 widgets need 9 calls starting from index 1.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

bool TOptionsDialog::Execute(TSettings& settings) {
    ShowSettings(settings);
    // The driver state is asked for again at each showing, because the buttons may have changed it
    // in an earlier showing.
    ShowVddInstalled(IsVddInstalled());
    // Any result other than mrOk returns before ApplyEdits, so settings stays unchanged.
    if (ShowModal() != mrOk)
        return false;
    ApplyEdits(settings);
    return true;
}

void TOptionsDialog::ShowSettings(const TSettings& settings) {
    // Integer division: 1048576 bytes shows as 1024, and 1000 bytes would show as 0.
    SetEditText(edMaxBitmapSize, IntToStr(settings.MaxBitmapSize / kKilobyte));
    SetEditText(edWinSeg, Segment(settings.WinSegment));
    SetEditText(edWinSize, IntToStr(settings.WinSize / kKilobyte));
    SetEditText(edGranularity, IntToStr(settings.Granularity / kKilobyte));
    SetEditText(edTime1, IntToStr(settings.Time1));
    SetEditText(edTime2, IntToStr(settings.Time2));
}

// Only after ValidateInput has passed, so every edit holds a number in range.
void TOptionsDialog::ApplyEdits(TSettings& settings) const {
    // The largest accepted value, 2048 KB, becomes 2097152 bytes, well within int32_t.
    settings.MaxBitmapSize = EditNumber(edMaxBitmapSize) * kKilobyte;
    settings.WinSegment = EditNumber(edWinSeg);
    settings.WinSize = EditNumber(edWinSize) * kKilobyte;
    settings.Granularity = EditNumber(edGranularity) * kKilobyte;
    settings.Time1 = EditNumber(edTime1);
    settings.Time2 = EditNumber(edTime2);
}

void TOptionsDialog::ShowVddInstalled(bool installed) {
    // Exactly one of the two buttons is enabled at a time.
    btnInstallVdd->setEnabled(!installed);
    btnUninstallVdd->setEnabled(installed);
}

void TOptionsDialog::FormShow() {
    // The first edit gets the focus each time the dialog is shown.
    edMaxBitmapSize->setFocus();
}

void TOptionsDialog::FormCloseQuery(bool& canClose) {
    // Only OK is checked; Cancel, Esc and the close box always close.
    if (ModalResult() == mrOk)
        canClose = ValidateInput();
}

bool TOptionsDialog::ValidateInput() {
    // Returns false, so in the form "check || fail(...)" a failed check ends the && chain below
    // with false.
    const auto fail = [](QLineEdit* edit, const AnsiString& message) {
        ShowError(message);
        edit->setFocus();
        return false;
    };
    const auto CheckInteger = [&](QLineEdit* edit) {
        int32_t value = 0;
        // Only whether the text parses matters; the parsed value is thrown away.
        return TryStrToInt(ToAnsi(edit->text()), value) || fail(edit, SValueNotInteger);
    };
    const auto CheckRange = [&](QLineEdit* edit, int32_t lower, int32_t upper) {
        if (!CheckInteger(edit))
            return false;
        // Parsed again here; this is known to succeed because CheckInteger has just passed.
        const int32_t value = EditNumber(edit);
        return (value >= lower && value <= upper) ||
               fail(edit, FormatNumbers(SValueOutOfRange, lower, upper));
    };
    // Called only with a positive step: the checks before it guarantee one.
    const auto CheckAligned = [&](QLineEdit* edit, int32_t step) {
        if (!CheckInteger(edit))
            return false;
        // For example, $D400 passes because 0xD400 % 0x400 == 0, while $D200 fails.
        return EditNumber(edit) % step == 0 || fail(edit, FormatNumbers(SValueNotAligned, step));
    };

    // Order matters. Granularity's upper bound reads edWinSize only after that edit has passed its
    // own range, and the alignment check then divides by a granularity already known to be at
    // least 4. With a window of 64 KB, a granularity of 16 passes and one of 24 fails.
    return CheckRange(edMaxBitmapSize, 64, 2048) &&
           CheckRange(edWinSeg, 0xD000, 0xE800) &&
           CheckAligned(edWinSeg, 0x400) &&
           CheckRange(edWinSize, 4, 64) &&
           CheckRange(edGranularity, 4, EditNumber(edWinSize)) &&
           CheckAligned(edWinSize, EditNumber(edGranularity)) &&
           CheckRange(edTime1, 10, 500) &&
           CheckRange(edTime2, 10, 500);
}

void TOptionsDialog::btnInstallVddClick() {
    // Happens at once, not on OK, and the buttons are switched without asking the driver state
    // again.
    InstallVdd();
    ShowVddInstalled(true);
}

void TOptionsDialog::btnUninstallVddClick() {
    // Like install, this takes effect at once and is not undone by Cancel.
    UninstallVdd();
    ShowVddInstalled(false);
}

}  // namespace vistrel
