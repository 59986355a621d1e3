#pragma once

// A label's accelerator and a menu title of its window may share a letter
// (a "&Project name:" field under a "&Project" menu). Qt then treats the key
// as ambiguous and does nothing; here the label beside a field in sight wins,
// as in the desktop's own dialogs, and the menu keeps the key wherever no
// such label shows.

class QWidget;

namespace platform::ui {

// Resolves such clashes for the window and everything in it.
void PreferLabelAccelerators(QWidget* window);

}  // namespace platform::ui
