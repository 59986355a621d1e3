// The display console: shows the screen that the display driver puts into
// shared memory and passes keys and mouse actions back to it.

#include <QApplication>

#include "vistrel/src/frmMain.h"

int main(int argc, char** argv) {
    // No title is set: the program's own name captions its error boxes.
    QApplication application(argc, argv);
    vistrel::TMainForm MainForm;
    MainForm.show();
    return application.exec();
}
