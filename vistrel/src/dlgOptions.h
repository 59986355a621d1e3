#pragma once

#include <cstdint>

#include "platform/ui/Forms.h"
#include "vistrel/src/uTools.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vistrel {

// The options dialog: edits six of the settings (not the zoom), checks them
// when the user confirms, and installs or uninstalls the driver at once.
class TOptionsDialog : public platform::ui::TModalDialog {
public:
    explicit TOptionsDialog(QWidget* parent = nullptr);

    // Shows the settings; on OK stores the edited values and returns true,
    // otherwise leaves settings as they were.
    bool Execute(TSettings& settings);
    // The checks of OK in order, stopping at the first failure, which is
    // reported with the focus in the offending edit.
    bool ValidateInput();

    QFrame* Bevel1;
    QLabel* lblMaxBitmapSize;
    QLineEdit* edMaxBitmapSize;
    QLabel* Label1;
    QLabel* lblWinSeg;
    QLineEdit* edWinSeg;
    QLabel* lblWinSize;
    QLineEdit* edWinSize;
    QLabel* Label3;
    QLabel* lblGranularity;
    QLineEdit* edGranularity;
    QLabel* Label4;
    QLabel* lblTime1;
    QLineEdit* edTime1;
    QLabel* Label5;
    QLabel* lblTime2;
    QLineEdit* edTime2;
    QLabel* Label6;
    QFrame* Bevel2;
    QLabel* lblVDD;
    QPushButton* btnInstallVdd;
    QPushButton* btnUninstallVdd;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void FormCloseQuery(bool& canClose) override;
    void FormShow() override;

private:
    void CreateControls();
    void btnInstallVddClick();
    void btnUninstallVddClick();
    void ShowSettings(const TSettings& settings);
    void ApplyEdits(TSettings& settings) const;
    void ShowVddInstalled(bool installed);
};

// Created once at start-up and reused for every showing.
extern TOptionsDialog* OptionsDialog;

}  // namespace vistrel
