/*
 * Builds a fixed-size modal dialog with the language frame above OK and Cancel, and runs it over a
 * language list. Execute hands the list to the frame, where Enter, Space or a double click flips a
 * language's FChecked mark. It then reports whether OK closed the dialog, and the caller reads the
 * marks afterwards.
 */
#include "dlgChooseLang.h"

#include <QPushButton>

#include "fmeLang.h"

namespace lexmara {

using namespace platform;
using namespace platform::ui;

TChooseLangDlg::TChooseLangDlg(QWidget* parent) : TModalDialog(parent) {
    setObjectName(QStringLiteral("ChooseLangDlg"));
    SetCaption("ChooseLangDlg");
    setFont(DialogFont());
    SetFixedClientSize(294, 167);
    SetPosition(TPosition::poMainFormCenter);

    LangFrame = new TLangFrame(this);
    LangFrame->setGeometry(0, 0, 294, 128);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setGeometry(131, 135, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setGeometry(211, 135, 75, 25);
    // OK is not the default button: Enter in the list flips a mark instead.
    SetButtonResult(btnOk, mrOk);
    SetButtonResult(btnCancel, mrCancel);
    SetCancelButton(btnCancel);
}

bool TChooseLangDlg::Execute(TResLanguageList* languages) {
    LangFrame->ShowLanguageList(languages);
    return ShowModal() == mrOk;
}

}  // namespace lexmara
