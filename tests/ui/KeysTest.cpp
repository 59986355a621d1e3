/*
 * Tests how VirtualKeyOf maps a Qt key event, built with an X key code as its native scan code, to
 * a TKey. As the cases show, a digit place always gives its digit, whatever it types. A non-Latin
 * letter gives the Latin letter of its place, and a Latin letter keeps its own code. Punctuation
 * at a letter place, a letter with no scan code, and punctuation elsewhere give 0. Other keys such
 * as F1 and Enter map as named keys.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "platform/ui/Keys.h"

using namespace platform::ui;

namespace {

// X keyboard key codes of some keys, by their place on the board.
constexpr quint32 Key1 = 10, Key2 = 11, Key9 = 18, Key0 = 19, KeyQ = 24, KeyA = 38, KeyM = 58, KeyF1 = 67;

}  // namespace

// On the French layout the US M place types a comma, so 0 here shows that a letter place alone is
// not enough: only what the key types decides that the place is used.
TEST(VirtualKeys, DigitAndLetterKeysAreKnownByTheirPlaceWhateverTheyType) {
    const struct {
        const char* what;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        TKey expected;
    } cases[] = {
        {"US 1", Qt::Key_1, Qt::AltModifier, Key1, '1'},
        {"US Shift+1 gives !", Qt::Key_Exclam, Qt::AltModifier | Qt::ShiftModifier, Key1, '1'},
        {"US Shift+9 gives (", Qt::Key_ParenLeft, Qt::AltModifier | Qt::ShiftModifier, Key9, '9'},
        {"US Shift+0 gives )", Qt::Key_ParenRight, Qt::ShiftModifier, Key0, '0'},
        {"French 1 key gives &", Qt::Key_Ampersand, Qt::AltModifier, Key1, '1'},
        {"French 2 key gives e acute", Qt::Key_Eacute, Qt::AltModifier, Key2, '2'},
        {"French A key (US Q) gives a", Qt::Key_A, Qt::AltModifier, KeyQ, 'A'},
        {"French M place gives a comma", Qt::Key_Comma, Qt::AltModifier, KeyM, 0},
        {"Russian A key gives ef", 0x0424, Qt::AltModifier, KeyA, 'A'},
        {"Russian M key gives softsign", 0x042C, Qt::AltModifier, KeyM, 'M'},
        {"Russian letter without a scan code", 0x0424, Qt::AltModifier, 0, 0},
        {"a letter key's code stays", Qt::Key_Z, Qt::NoModifier, KeyA, 'Z'},
        {"other keys as before", Qt::Key_F1, Qt::NoModifier, KeyF1, VK_F1},
        {"Enter as before", Qt::Key_Return, Qt::ShiftModifier, 36, VK_RETURN},
        {"punctuation elsewhere has none", Qt::Key_Comma, Qt::NoModifier, 59, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The scan code is passed as the native scan code; the native virtual key and the native
        // modifiers are left at 0.
        const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0);
        EXPECT_EQ(VirtualKeyOf(event), c.expected);
    }
}
