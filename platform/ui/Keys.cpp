#include "platform/ui/Keys.h"

#include <QApplication>
#include <QChar>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include <string>

namespace platform::ui {

namespace {

// The X keyboard's key codes (evdev codes + 8, as X11 and Wayland deliver
// them) of the main block's digit row and letter rows, in the order of the
// keys on the board, and the key each position has on a US keyboard.
struct TKeyRow {
    quint32 FirstCode;
    const char* Keys;
};
constexpr TKeyRow DigitRow{10, "1234567890"};
constexpr TKeyRow LetterRows[] = {{24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};

TKey KeyAtPosition(const TKeyRow& row, quint32 scanCode) {
    const quint32 length = quint32(std::char_traits<char>::length(row.Keys));
    return scanCode >= row.FirstCode && scanCode < row.FirstCode + length ? TKey(row.Keys[scanCode - row.FirstCode])
                                                                          : 0;
}

// A desktop's key code names the key's place on the board, whatever the
// layout or Shift make of it: the digit row keeps its digits under Shift and
// on layouts whose unshifted characters are others (the French "&" is the 1
// key), and a letter of another script (Cyrillic, Greek, ...) is the Latin
// letter at its place. Punctuation on a letter key (the French "," where US
// boards have M) is not a letter key there, and keeps no code.
TKey KeyOfPosition(int qtKey, quint32 scanCode) {
    if (const TKey digit = KeyAtPosition(DigitRow, scanCode))
        return digit;
    if (qtKey > 0xFF && qtKey <= 0xFFFF && QChar(char16_t(qtKey)).isLetter())
        for (const TKeyRow& row : LetterRows)
            if (const TKey letter = KeyAtPosition(row, scanCode))
                return letter;
    return 0;
}

}  // namespace

TKey VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<TKey>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<TKey>('A' + (key - Qt::Key_A));
    if (const TKey positional = KeyOfPosition(key, event.nativeScanCode()))
        return positional;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<TKey>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

bool MenuHasKeyboard(const QWidget* window) {
    if (qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        return true;
    // Lit for the keyboard, the bar has the focus and a title lit; it may
    // keep the focus after it is left (when nothing else takes it), and a
    // title is lit under the mouse too.
    for (const QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (bar->hasFocus() && bar->activeAction())
            return true;
    return false;
}

}  // namespace platform::ui
