#pragma once

// The project options: output directory, constant unit file name, the two
// identifier prefixes, the comment and the number ID base. Only the base's
// number syntax, and that the code page holds the two file names, are checked
// here; the model's setters check the rest. The other texts take only what
// the code page holds as they are typed.

#include "platform/ui/Forms.h"
#include "uProject.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace lexmara {

class TPrjOptionsDialog : public platform::ui::TModalDialog {
public:
    explicit TPrjOptionsDialog(QWidget* parent = nullptr);

    // True when closed with OK, after the edits were stored in the project.
    bool Execute(TResProject* project);
    void ShowProject(TResProject* project);
    void ApplyChanges(TResProject* project);

    QTabWidget* PageControl;
    QWidget* tshGeneral;
    QLabel* lblOutputDirectory;
    QLineEdit* edOutputDirectory;
    QToolButton* SpeedButton1;
    QLabel* lblConstFilename;
    QLineEdit* edConstFilename;
    QLabel* lblStringIdPrefix;
    QLineEdit* edStringIdPrefix;
    QLabel* lblPtrIdPrefix;
    QLineEdit* edPtrIdPrefix;
    QLabel* lblComment;
    QLineEdit* edComment;
    QLabel* lblNumberIdBase;
    QLineEdit* edNumberIdBase;
    QWidget* tshLanguages;
    QPushButton* Button1;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void FormCloseQuery(bool& canClose) override;

private:
    bool ValidateInput();
    void RefuseInput(QLineEdit* edit, const AnsiString& message);
    void SpeedButton1Click();
};

}  // namespace lexmara
