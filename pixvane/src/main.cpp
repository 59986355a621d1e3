// The bitmap tool: keeps the bitmaps of a DOS program in a project and
// writes them out as a Pascal unit.

#include <QIcon>

#include "pixvane/src/frmMain.h"
#include "platform/ui/Application.h"
#include "shared/Icons.h"
#include "shared/frmAbout.h"

int main(int argc, char** argv) {
    platform::ui::TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle("Pixvane");
    app.setWindowIcon(QIcon(shared::PixvaneIcon()));
    pixvane::TMainForm* MainForm = nullptr;
    shared::TAboutBox* AboutBox = nullptr;
    app.CreateForm(MainForm);
    app.CreateForm(AboutBox, shared::PixvaneIcon());
    MainForm->AboutBox = AboutBox;
    return app.Run();
}
