#pragma once

// Key codes as the suite's key handlers speak them (the virtual key codes of
// the desktop: Enter 13, Space 32, Down 40, Insert 45, Delete 46, ...).

#include <cstdint>

class QKeyEvent;
class QWidget;

namespace platform::ui {

using TKey = uint16_t;

constexpr TKey VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33,
               VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
               VK_INSERT = 45, VK_DELETE = 46, VK_F1 = 112;

// The key code of a Qt key event ("0"-"9" 48-57, "A"-"Z" 65-90, F1-F24 from 112); 0 for keys without one.
// The digit and letter keys are known by their place on the board when the
// layout or Shift gives them another character ("!" on the 1 key, a
// Cyrillic letter), as the X keyboard's key code tells it.
TKey VirtualKeyOf(const QKeyEvent& event);

// True while a menu is open or the window's menu bar is lit for the keyboard
// (after Alt or F10): the keys belong to the menu then, and a window's own
// key handlers must not see the ones the menu passes on unused.
bool MenuHasKeyboard(const QWidget* window);

}  // namespace platform::ui
