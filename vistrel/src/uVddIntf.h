#pragma once

// What the console and the display driver share: the names of the three
// kernel objects and the layout of the shared mapping. Declarations only;
// both sides build on them, so every offset and size is checked below.

#include <cstddef>
#include <cstdint>

namespace vistrel {

inline constexpr const char* DisplayMutexName = "Kavrin_Vistrel_Display_Mutex";
inline constexpr const char* DisplayEventName = "Kavrin_Vistrel_Display_Event";
inline constexpr const char* DisplayMappingName = "Kavrin_Vistrel_Display_Mapping";

// The header page at the start of the mapping and the pixel area after it.
inline constexpr uint32_t HeaderViewSize = 4096;
inline constexpr uint32_t PixelAreaOffset = 0x10000;

inline constexpr int32_t QueueLength = 16;

#pragma pack(push, 1)

// A Windows device-independent bitmap's info header.
struct TBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // > 0: rows bottom-up; < 0: rows top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct TRGBQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

// The info header with room for a full colour table (with BI_BITFIELDS its
// first three entries hold the red, green and blue masks).
struct TBitmapInfo {
    TBitmapInfoHeader bmiHeader;
    TRGBQuad bmiColors[256];
};

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;

// Key codes from the console to the driver, oldest at ReadIndex.
struct TKeyQueue {
    int32_t ReadIndex;   // the driver's
    int32_t WriteIndex;  // the console's, 0 to 15
    int32_t EntryCount;  // 0 to 16
    uint16_t Entries[QueueLength];
};

// Mouse buttons: bit 0 left, bit 1 right, bit 2 middle.
inline constexpr uint16_t mbLeftButton = 1;
inline constexpr uint16_t mbRightButton = 2;
inline constexpr uint16_t mbMiddleButton = 4;

// Position in pixels of the DOS screen and the buttons held.
struct TMouseState {
    uint16_t ButtonState;
    uint16_t X;
    uint16_t Y;
};

// A button press or release: the tick count when it happened and the state
// after it.
struct TMouseQueueItem {
    uint32_t TickCount;
    uint16_t ButtonState;
    uint16_t X;
    uint16_t Y;
};

struct TMouseQueue {
    int32_t ReadIndex;
    int32_t WriteIndex;
    int32_t EntryCount;
    TMouseQueueItem Entries[QueueLength];
};

struct TDisplayHeader {
    int32_t ScreenActive;  // nonzero while the driver presents a screen
    int32_t Reserved;      // the driver's; the console leaves it alone
    int32_t Changed;       // nonzero: width, height or bit depth changed
    TBitmapInfo BitmapInfo;
    TKeyQueue KeyQueue;
    TMouseState Mouse;
    TMouseQueue MouseQueue;
};

#pragma pack(pop)

static_assert(sizeof(TBitmapInfoHeader) == 40);
static_assert(sizeof(TRGBQuad) == 4);
static_assert(sizeof(TBitmapInfo) == 1064);
static_assert(sizeof(TKeyQueue) == 44);
static_assert(sizeof(TMouseState) == 6);
static_assert(sizeof(TMouseQueueItem) == 10);
static_assert(sizeof(TMouseQueue) == 172);
static_assert(sizeof(TDisplayHeader) == 1298);
static_assert(offsetof(TDisplayHeader, ScreenActive) == 0x000);
static_assert(offsetof(TDisplayHeader, Changed) == 0x008);
static_assert(offsetof(TDisplayHeader, BitmapInfo) == 0x00C);
static_assert(offsetof(TDisplayHeader, BitmapInfo.bmiHeader.biWidth) == 0x010);
static_assert(offsetof(TDisplayHeader, BitmapInfo.bmiHeader.biHeight) == 0x014);
static_assert(offsetof(TDisplayHeader, BitmapInfo.bmiHeader.biBitCount) == 0x01A);
static_assert(offsetof(TDisplayHeader, KeyQueue) == 0x434);
static_assert(offsetof(TDisplayHeader, KeyQueue.WriteIndex) == 0x438);
static_assert(offsetof(TDisplayHeader, KeyQueue.EntryCount) == 0x43C);
static_assert(offsetof(TDisplayHeader, KeyQueue.Entries) == 0x440);
static_assert(offsetof(TDisplayHeader, Mouse) == 0x460);
static_assert(offsetof(TDisplayHeader, Mouse.X) == 0x462);
static_assert(offsetof(TDisplayHeader, Mouse.Y) == 0x464);
static_assert(offsetof(TDisplayHeader, MouseQueue) == 0x466);
static_assert(offsetof(TDisplayHeader, MouseQueue.WriteIndex) == 0x46A);
static_assert(offsetof(TDisplayHeader, MouseQueue.EntryCount) == 0x46E);
static_assert(offsetof(TDisplayHeader, MouseQueue.Entries) == 0x472);
static_assert(sizeof(TDisplayHeader) <= HeaderViewSize);

}  // namespace vistrel
