#pragma once

// The picture the stand-in driver presents, and the colour each of its pixels
// must show in the console. Both sides compute it from the position alone.

#include <cstdint>
#include <cstring>

#include "vistrel/src/uVddIntf.h"

namespace stand_in {

inline uint8_t Expand5(uint32_t v) {
    return uint8_t(v * 255 / 31);
}

// The colour table entry i of the indexed depths.
inline vistrel::TRGBQuad PaletteEntry(int i) {
    return vistrel::TRGBQuad{uint8_t(i * 53), uint8_t(i * 91 + 7), uint8_t(255 - i * 37), 0};
}

// Blocks of 16 x 16 pixels, each in a colour of its own, crossed by thin
// stripes every third column, so that a picture off by a pixel, mirrored or
// upside down shows.

// The colour index of (x, y) at 1, 4 or 8 bits, rows counted from the top.
inline uint32_t PatternIndex(int32_t x, int32_t y, int bits) {
    const uint32_t block = uint32_t(x / 16 + (y / 16) * 7);
    const uint32_t stripe = x % 3 == 0 ? 1 : 0;
    const uint32_t value = bits == 1 ? block + stripe : block * 2 + stripe;
    return value & ((1u << bits) - 1);
}

// The direct-colour channels of (x, y): red across, green down, blue blocks.
inline void PatternChannels(int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(x);
    g = uint8_t(y);
    b = uint8_t(((x / 16 + y / 16) & 1) * 160 + (x % 3 == 0 ? 64 : 0));
}

// The colour the console must show at (x, y), as 0xFFRRGGBB.
inline uint32_t PatternColour(int32_t x, int32_t y, int bits) {
    uint8_t r, g, b;
    if (bits <= 8) {
        const vistrel::TRGBQuad q = PaletteEntry(int(PatternIndex(x, y, bits)));
        r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
    } else {
        PatternChannels(x, y, r, g, b);
        if (bits == 16)
            r = Expand5(r >> 3), g = Expand5(g >> 3), b = Expand5(b >> 3);
    }
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

inline size_t RowBytes(int32_t width, int bits) {
    return (size_t(width) * size_t(bits) + 31) / 32 * 4;
}

// Fills the info header and colour table for a width x height image.
inline void WriteFormat(vistrel::TBitmapInfo& info, int32_t width, int32_t height, int bits, bool topDown) {
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(vistrel::TBitmapInfoHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = topDown ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = uint16_t(bits);
    info.bmiHeader.biCompression = vistrel::BI_RGB;
    info.bmiHeader.biSizeImage = uint32_t(RowBytes(width, bits) * size_t(height));
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            info.bmiColors[i] = PaletteEntry(i);
}

// Writes the pattern as the bitmap's bits (RowBytes * height bytes).
inline void WritePixels(uint8_t* bits, int32_t width, int32_t height, int depth, bool topDown) {
    const size_t stride = RowBytes(width, depth);
    std::memset(bits, 0, stride * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bits + stride * size_t(topDown ? y : height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            if (depth <= 8) {
                const uint32_t index = PatternIndex(x, y, depth);
                const int perByte = 8 / depth;
                row[x / perByte] |= uint8_t(index << (8 - depth * (x % perByte + 1)));
                continue;
            }
            uint8_t r, g, b;
            PatternChannels(x, y, r, g, b);
            if (depth == 16) {
                const uint16_t p = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                row[2 * x] = uint8_t(p), row[2 * x + 1] = uint8_t(p >> 8);
            } else {
                const size_t n = size_t(depth / 8);
                row[n * x] = b, row[n * x + 1] = g, row[n * x + 2] = r;
            }
        }
    }
}

}  // namespace stand_in
