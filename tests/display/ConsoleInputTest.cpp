/*
 * Checks the input translations that need no link: KeyDownCode maps a virtual key and shift state
 * to an optional console key code. MouseButtonState packs button flags into a number, and
 * ClampValue and ScreenCoordinate turn a window pixel into a screen cell at a zoom.
 */
#include <gtest/gtest.h>

#include "vistrel/src/uConsoleInput.h"

using namespace vistrel;

// Ctrl+Shift+F1 gives the Ctrl code 0x140, and Alt with Shift or Ctrl gives the plain Alt code. So
// Alt is checked first, then Ctrl, then Shift, and a key with no entry in the chosen table yields
// nothing. Alt letters run from A at 0x160 to Z at 0x179, and the digits follow with 0 at 0x17A.
TEST(ConsoleInput, KeyDownTablesFollowTheModifierOrderAltCtrlShift) {
    const struct {
        uint16_t key;
        TShiftState shift;
        int code;  // -1: nothing queued
    } cases[] = {
        {VK_LEFT, 0, 0x103},           {VK_RIGHT, 0, 0x104},         {VK_UP, 0, 0x105},
        {VK_DOWN, 0, 0x106},           {VK_INSERT, 0, 0x107},        {VK_DELETE, 0, 0x108},
        {VK_HOME, 0, 0x10A},           {VK_END, 0, 0x10B},           {VK_PRIOR, 0, 0x10C},
        {VK_NEXT, 0, 0x10D},           {VK_F1, 0, 0x120},            {VK_F12, 0, 0x12B},
        {VK_RETURN, 0, -1},            {VK_A, 0, -1},                {VK_TAB, 0, -1},
        {VK_RETURN, ssShift, 0x111},   {VK_LEFT, ssShift, 0x112},    {VK_RIGHT, ssShift, 0x113},
        {VK_UP, ssShift, 0x114},       {VK_DOWN, ssShift, 0x115},    {VK_F1, ssShift, 0x130},
        {VK_F12, ssShift, 0x13B},      {VK_HOME, ssShift, -1},       {VK_A, ssShift, -1},
        {VK_F1, ssCtrl, 0x140},        {VK_F12, ssCtrl, 0x14B},      {VK_F1, ssCtrl | ssShift, 0x140},
        {VK_A, ssCtrl, -1},            {VK_LEFT, ssCtrl, -1},        {VK_RETURN, ssCtrl | ssShift, -1},
        {VK_F1, ssAlt, 0x150},         {VK_F4, ssAlt, 0x153},        {VK_A, ssAlt, 0x160},
        {VK_Z, ssAlt, 0x179},          {VK_0, ssAlt, 0x17A},         {VK_9, ssAlt, 0x183},
        {VK_A, ssAlt | ssShift, 0x160}, {VK_A, ssAlt | ssCtrl, 0x160}, {VK_LEFT, ssAlt, -1},
        {VK_F1, ssLeft | ssDouble, 0x120},  // mouse buttons are no modifiers
    };
    for (const auto& c : cases) {
        const std::optional<uint16_t> code = KeyDownCode(c.key, c.shift);
        // An empty optional is compared as -1, the table's marker for nothing queued.
        EXPECT_EQ(code ? int(*code) : -1, c.code) << "key " << c.key << " shift " << c.shift;
    }
}

TEST(ConsoleInput, MouseButtonsAndPositions) {
    EXPECT_EQ(MouseButtonState(ssLeft), 1);
    // Only button flags count: right alone gives 2 and middle with left gives 5, so middle adds 4,
    // while Shift, Ctrl and double-click add nothing.
    EXPECT_EQ(MouseButtonState(ssRight | ssShift | ssDouble), 2);
    EXPECT_EQ(MouseButtonState(ssMiddle | ssLeft | ssCtrl), 5);
    EXPECT_EQ(ClampValue(-1, 0, 9), 0);
    EXPECT_EQ(ClampValue(10, 0, 9), 9);
    EXPECT_EQ(ClampValue(4, 0, 9), 4);
    // A 320-pixel screen at zoom 2 is 640 window pixels wide.
    EXPECT_EQ(ScreenCoordinate(639, 640, 2), 319);
    // Beyond the window's right edge the result holds at the last column, 319, and a negative
    // position gives 0. A position of 3 at zoom 2 rounds down to 1.
    EXPECT_EQ(ScreenCoordinate(700, 640, 2), 319);
    EXPECT_EQ(ScreenCoordinate(-20, 640, 2), 0);
    EXPECT_EQ(ScreenCoordinate(3, 640, 2), 1);
    EXPECT_EQ(ScreenCoordinate(5, 0, 1), 0);  // a hidden screen area
}
