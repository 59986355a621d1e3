#pragma once

// Writes Windows bitmap files byte by byte from the published layout, so that
// tests of the reader do not depend on the suite's own writer.

#include <array>
#include <cstdint>
#include <vector>

namespace testbmp {

struct BmpLayout {
    uint32_t headerSize = 40;  // 12 for the core header; 40, 108 or 124 for the others
    int32_t width = 0;
    int32_t height = 0;  // negative for top-down rows
    uint16_t planes = 1;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;     // written into the header as given
    uint32_t imageSize = 0;      // 0: the size of the pixel data given
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsImportant = 0;
    std::vector<uint32_t> masks;  // written after a 40-byte header, inside a longer one
    std::vector<std::array<uint8_t, 3>> colors;  // blue, green, red
    std::vector<uint8_t> pixels;  // the pixel array as stored
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline std::vector<uint8_t> Encode(const BmpLayout& s) {
    const bool core = s.headerSize == 12;
    const size_t entry = core ? 3 : 4;
    const size_t maskBytes = (!core && s.headerSize == 40) ? s.masks.size() * 4 : 0;
    const size_t offset = 14 + s.headerSize + maskBytes + s.colors.size() * entry;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(offset + s.pixels.size()));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(offset));
    Put32(out, s.headerSize);
    if (core) {
        Put16(out, static_cast<uint32_t>(s.width));
        Put16(out, static_cast<uint32_t>(s.height));
        Put16(out, s.planes);
        Put16(out, s.bits);
    } else {
        Put32(out, static_cast<uint32_t>(s.width));
        Put32(out, static_cast<uint32_t>(s.height));
        Put16(out, s.planes);
        Put16(out, s.bits);
        Put32(out, s.compression);
        Put32(out, s.imageSize ? s.imageSize : static_cast<uint32_t>(s.pixels.size()));
        Put32(out, static_cast<uint32_t>(s.xPelsPerMeter));
        Put32(out, static_cast<uint32_t>(s.yPelsPerMeter));
        Put32(out, s.colorsUsed);
        Put32(out, s.colorsImportant);
        size_t written = 40;
        if (s.headerSize > 40)
            for (uint32_t m : s.masks) {
                Put32(out, m);
                written += 4;
            }
        while (written < s.headerSize) {
            out.push_back(0);
            ++written;
        }
        if (s.headerSize == 40)
            for (uint32_t m : s.masks)
                Put32(out, m);
    }
    for (const auto& c : s.colors) {
        out.insert(out.end(), c.begin(), c.end());
        if (!core)
            out.push_back(0);
    }
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// A grey ramp of n colours.
inline std::vector<std::array<uint8_t, 3>> Greys(size_t n) {
    std::vector<std::array<uint8_t, 3>> colors;
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        colors.push_back({v, v, v});
    }
    return colors;
}

// An 8-bit run-length layout with the pixel stream given and a grey ramp of
// that many colours.
inline BmpLayout RunLength8(int32_t width, int32_t height, std::vector<uint8_t> stream, size_t colours = 256) {
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bits = 8;
    s.compression = 1;  // BI_RLE8
    s.colors = Greys(colours);
    s.colorsUsed = static_cast<uint32_t>(colours);
    s.pixels = std::move(stream);
    return s;
}

// An uncompressed 8-bit file whose pixel at (x, y), y from the top, is
// first + y * width + x; rows padded to 4 bytes in the order the height asks.
inline std::vector<uint8_t> EightBit(int32_t width, int32_t height, uint8_t first = 0) {
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bits = 8;
    s.colors = Greys(256);
    const int32_t rows = height < 0 ? -height : height;
    const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
    s.pixels.assign(stride * static_cast<size_t>(rows), 0);
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t stored = height < 0 ? y : rows - 1 - y;
        for (int32_t x = 0; x < width; ++x)
            s.pixels[static_cast<size_t>(stored) * stride + static_cast<size_t>(x)] =
                static_cast<uint8_t>(first + y * width + x);
    }
    return Encode(s);
}

}  // namespace testbmp
