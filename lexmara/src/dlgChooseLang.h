#pragma once

// The language chooser: the language frame with OK and Cancel. The caller
// sets the marks and the caption before each run and reads the marks after OK.

#include "platform/ui/Forms.h"
#include "uProject.h"

class QPushButton;

namespace lexmara {

class TLangFrame;

class TChooseLangDlg : public platform::ui::TModalDialog {
public:
    explicit TChooseLangDlg(QWidget* parent = nullptr);

    // True exactly when the dialog was closed with OK.
    bool Execute(TResLanguageList* languages);

    TLangFrame* LangFrame;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

}  // namespace lexmara
