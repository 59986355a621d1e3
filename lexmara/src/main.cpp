// Lexmara, the string resource tool: edits the strings of a program for the
// 16-bit DOS target in several languages and generates its Pascal units.

#include "dlgChooseLang.h"
#include "dlgItemEdit.h"
#include "dlgPrjOptions.h"
#include "frmMain.h"
#include "platform/ui/Application.h"
#include "shared/Icons.h"
#include "shared/frmAbout.h"

int main(int argc, char** argv) {
    using namespace lexmara;
    platform::ui::TApplication Application(argc, argv);
    Application.Initialize();
    Application.SetTitle("Lexmara");
    Application.CreateForm(MainForm);
    Application.CreateForm(ChooseLangDlg);
    Application.CreateForm(ItemEditDialog);
    Application.CreateForm(PrjOptionsDialog);
    Application.CreateForm(AboutBox, shared::LexmaraIcon());
    return Application.Run();
}
