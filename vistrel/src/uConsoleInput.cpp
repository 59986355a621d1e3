/*
 * Turns key-downs with their modifiers into the codes queued for the driver, held mouse buttons
 * into button bits, and window positions into screen coordinates. KeyDownCode picks one table by
 * the first of Alt, Ctrl and Shift held; each table falls back on FunctionKey with its own first
 * code for F1 to F12.
 */
#include "vistrel/src/uConsoleInput.h"

#include "vistrel/src/uVddIntf.h"

namespace vistrel {

namespace {

// F1 to F12 map to twelve consecutive codes from firstCode: with 0x150, F4 (115) gives 0x150 + 3 =
// 0x153.
std::optional<uint16_t> FunctionKey(uint16_t vk, uint16_t firstCode) {
    if (vk >= VK_F1 && vk <= VK_F12)
        return uint16_t(firstCode + (vk - VK_F1));
    return std::nullopt;
}

std::optional<uint16_t> AltCode(uint16_t vk) {
    if (vk >= VK_A && vk <= VK_Z)
        return uint16_t(0x160 + (vk - VK_A));
    if (vk >= VK_0 && vk <= VK_9)
        return uint16_t(0x17A + (vk - VK_0));
    return FunctionKey(vk, 0x150);
}

std::optional<uint16_t> ShiftCode(uint16_t vk) {
    switch (vk) {
    case VK_RETURN: return 0x111;
    case VK_LEFT: return 0x112;
    case VK_RIGHT: return 0x113;
    case VK_UP: return 0x114;
    case VK_DOWN: return 0x115;
    default: return FunctionKey(vk, 0x130);
    }
}

std::optional<uint16_t> PlainCode(uint16_t vk) {
    switch (vk) {
    case VK_LEFT: return 0x103;
    case VK_RIGHT: return 0x104;
    case VK_UP: return 0x105;
    case VK_DOWN: return 0x106;
    case VK_INSERT: return 0x107;
    case VK_DELETE: return 0x108;
    case VK_HOME: return 0x10A;
    case VK_END: return 0x10B;
    case VK_PRIOR: return 0x10C;
    case VK_NEXT: return 0x10D;
    default: return FunctionKey(vk, 0x120);
    }
}

}  // namespace

int32_t ClampValue(int32_t value, int32_t lower, int32_t upper) {
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

std::optional<uint16_t> KeyDownCode(uint16_t virtualKey, TShiftState shift) {
    if (shift & ssAlt)
        return AltCode(virtualKey);
    // With Ctrl, only F1 to F12 give a code; any other key yields nothing, even with Shift also
    // held.
    if (shift & ssCtrl)
        return FunctionKey(virtualKey, 0x140);
    if (shift & ssShift)
        return ShiftCode(virtualKey);
    return PlainCode(virtualKey);
}

uint16_t MouseButtonState(TShiftState shift) {
    uint16_t state = 0;
    if (shift & ssLeft)
        state |= mbLeftButton;
    if (shift & ssRight)
        state |= mbRightButton;
    if (shift & ssMiddle)
        state |= mbMiddleButton;
    return state;
}

uint16_t ScreenCoordinate(int32_t position, int32_t extent, int32_t zoom) {
    // An empty axis gives 0, and a zoom below 1 divides by 1. With extent 640 and zoom 2, position
    // 700 is clamped to 639 and gives 319.
    if (extent < 1)
        return 0;
    const int32_t clamped = ClampValue(position, 0, extent - 1);
    return uint16_t(clamped / (zoom < 1 ? 1 : zoom));
}

}  // namespace vistrel
