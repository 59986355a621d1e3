#pragma once

// The translation of the user's keys and mouse actions into the codes and
// records the driver takes from the shared queues.

#include <cstdint>
#include <optional>

namespace vistrel {

// Modifier keys and mouse buttons held with an input event.
enum TShiftFlag : uint32_t {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};
using TShiftState = uint32_t;

// Virtual-key codes of the keys the tables name.
enum TVirtualKey : uint16_t {
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_0 = 48,
    VK_9 = 57,
    VK_A = 65,
    VK_Z = 90,
    VK_F1 = 112,
    VK_F4 = 115,
    VK_F12 = 123,
};

// The lower bound if value is below it, else the upper bound if value is
// above it, else value.
int32_t ClampValue(int32_t value, int32_t lower, int32_t upper);

// The code a key-down queues: the table is chosen by the first modifier held
// in the order Alt, Ctrl, Shift. Nothing for keys outside the table.
std::optional<uint16_t> KeyDownCode(uint16_t virtualKey, TShiftState shift);

// Bits 0, 1 and 2 for the left, right and middle buttons held.
uint16_t MouseButtonState(TShiftState shift);

// A window position on an axis of the screen area of the given extent, in
// pixels of the DOS screen: kept on the area, then divided by the zoom.
uint16_t ScreenCoordinate(int32_t position, int32_t extent, int32_t zoom);

}  // namespace vistrel
