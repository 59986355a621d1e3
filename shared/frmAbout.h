#pragma once

// The about box of the three programs: product name, file version, legal
// notice and comment, read from the running program's version block, beside
// the program's icon. Made once at start-up; shown modally from Help.

#include <QPixmap>

#include "platform/base/Exception.h"
#include "platform/ui/Forms.h"

class QFrame;
class QLabel;
class QPushButton;

namespace shared {

using platform::AnsiString;

// The word before the version number, one of the program's own string resources.
extern const char* const SVersion;

// One value of the running program's version block, from the string table
// that the block's first translation entry names; empty when anything fails.
AnsiString GetVersionInfoString(const AnsiString& valueName);
// The same for the version block of any program file.
AnsiString GetVersionInfoStringOf(const AnsiString& fileName, const AnsiString& valueName);

class TAboutBox : public platform::ui::TModalDialog {
public:
    // The icon is the program's own (the console shows one that differs from its main icon).
    explicit TAboutBox(const QPixmap& programIcon, QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* lblProductName;
    QLabel* lblVersion;
    QFrame* Bevel1;
    QLabel* lblCopyright;
    QLabel* lblComments;
    QPushButton* OKButton;

private:
    void FormCreate();
};

}  // namespace shared
