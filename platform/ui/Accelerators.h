#pragma once

// A control's accelerator and a menu title of its window may share a letter
// (a "&Project name:" field under a "&Project" menu, a "&Function ..." check
// box under a "&File" menu). Qt then treats the key as ambiguous and only
// moves the focus, handing the next press to the menu; here the control in
// sight wins, as in the desktop's own dialogs: a label moves the focus to
// the field beside it, a check box takes the focus and is clicked (toggled,
// its click handler run). The menu keeps the key wherever no such control
// shows.

class QWidget;

namespace platform::ui {

// Resolves such clashes for the window and everything in it.
void PreferControlAccelerators(QWidget* window);

}  // namespace platform::ui
