// The display console: shows the screen that the display driver puts into
// shared memory and passes keys and mouse actions back to it.

#include <csignal>

#include "platform/ui/Application.h"
#include "shared/Icons.h"
#include "shared/frmAbout.h"
#include "vistrel/src/dlgOptions.h"
#include "vistrel/src/frmMain.h"

int main(int argc, char** argv) {
    platform::ui::TApplication application(argc, argv);
    // No title is set: the program's own name captions its error boxes.
    application.Initialize();
    // A logout, a service manager or a closed terminal ends the console as
    // File > Exit does: settings written, link closed, and the shared objects
    // removed when it was the last to use them.
    application.CloseMainFormOnSignals({SIGTERM, SIGHUP, SIGINT});
    vistrel::TMainForm* MainForm = nullptr;
    shared::TAboutBox* AboutBox = nullptr;
    application.CreateForm(MainForm);
    application.CreateForm(vistrel::OptionsDialog);
    application.CreateForm(AboutBox, shared::VistrelAboutIcon());
    MainForm->ExecuteOptions = [](vistrel::TSettings& settings) { return vistrel::OptionsDialog->Execute(settings); };
    MainForm->ShowAbout = [AboutBox] { AboutBox->ShowModal(); };
    return application.Run();
}
