#pragma once

// Drawing of a device-independent bitmap as plain functions: the format is
// checked once (DescribeDib), then the pixels are converted to 32-bit RGB and
// stretched by a whole factor without smoothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vistrel/src/uVddIntf.h"

namespace vistrel {

// Pixels as 0xFFRRGGBB, rows top-down.
struct TRgbImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t Pixel(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// A bitmap format known to be drawable.
struct TDibFormat {
    int32_t Width = 0;
    int32_t Height = 0;  // rows, whatever their order
    bool TopDown = false;
    uint16_t BitCount = 0;
    size_t Stride = 0;  // bytes per row, rounded up to 4
    size_t ImageSize = 0;  // Stride * Height: the bytes the draw reads
    uint32_t Palette[256] = {};  // 1 to 8 bits: the colours as 0xFFRRGGBB
    uint32_t Masks[3] = {};      // 16 and 32 bits: red, green, blue
};

// The largest width or height drawn; anything larger is taken as garbage.
inline constexpr int32_t MaxDibSide = 16384;

// Checks a bitmap format that comes from outside: a positive width, a
// nonzero height, 1, 4, 8, 16, 24 or 32 bits (BI_RGB, or BI_BITFIELDS with 16
// and 32), no side above MaxDibSide. False when it cannot be drawn.
bool DescribeDib(const TBitmapInfo& info, TDibFormat& format);

// Draws the bitmap at zoom times its size into dest, a block of at least
// Height * zoom rows of destStride pixels each, Width * zoom of them used.
// bits holds at least format.ImageSize bytes.
void DrawDib(const TDibFormat& format, const uint8_t* bits, int32_t zoom, uint32_t* dest, size_t destStride);

// The same into a new image of Width * zoom by Height * zoom pixels.
TRgbImage DibToImage(const TDibFormat& format, const uint8_t* bits, int32_t zoom);

}  // namespace vistrel
