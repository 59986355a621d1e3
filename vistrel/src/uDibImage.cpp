/*
 * Converts device-independent bitmap rows of 1 to 32 bits into 0xFFRRGGBB pixels and repeats each
 * pixel and row zoom times. DescribeDib checks the header once and fills a TDibFormat with stride,
 * palette and masks. DrawDib walks the rows in screen order, converts each through ConvertRow into
 * one scratch row and stretches it into the destination. DibToImage allocates a zeroed image and
 * hands it to DrawDib.
 */
#include "vistrel/src/uDibImage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vistrel {

namespace {

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

uint32_t ColourOf(const TRGBQuad& q) {
    return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

bool SupportedDepth(uint16_t bitCount, uint32_t compression) {
    switch (bitCount) {
    case 1: case 4: case 8: case 24:
        return compression == BI_RGB;
    case 16: case 32:
        return compression == BI_RGB || compression == BI_BITFIELDS;
    default:
        return false;
    }
}

// One channel of a bit-field pixel scaled to 8 bits.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0)
        return 0;
    // The channel is shifted down to bit 0 and scaled by 255 over its largest value: with mask
    // 0x7C00, field 31 gives 255 and field 16 gives 131. The 64-bit product keeps a full 32-bit
    // mask from overflowing.
    const int shift = std::countr_zero(mask);
    const uint32_t value = (pixel & mask) >> shift;
    const uint32_t max = mask >> shift;
    return uint8_t(uint64_t(value) * 255u / max);
}

uint32_t FromMasks(uint32_t pixel, const uint32_t masks[3]) {
    return Rgb(Channel(pixel, masks[0]), Channel(pixel, masks[1]), Channel(pixel, masks[2]));
}

template <int Bits>
void ConvertIndexed(const uint8_t* src, int32_t width, const uint32_t* palette, uint32_t* out) {
    constexpr int perByte = 8 / Bits;
    constexpr uint8_t mask = uint8_t((1u << Bits) - 1);
    for (int32_t x = 0; x < width; ++x) {
        // Pixels are packed from the high bits: at 4 bits, even x uses shift 4 and odd x shift 0;
        // at 1 bit, x = 3 uses shift 8 - 4 = 4.
        const int shift = 8 - Bits * (x % perByte + 1);
        out[x] = palette[(src[x / perByte] >> shift) & mask];
    }
}

void ConvertRow(const TDibFormat& f, const uint8_t* src, uint32_t* out) {
    const int32_t w = f.Width;
    switch (f.BitCount) {
    case 1: ConvertIndexed<1>(src, w, f.Palette, out); break;
    case 4: ConvertIndexed<4>(src, w, f.Palette, out); break;
    case 8:
        for (int32_t x = 0; x < w; ++x)
            out[x] = f.Palette[src[x]];
        break;
    case 16:
        for (int32_t x = 0; x < w; ++x)
            out[x] = FromMasks(uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8, f.Masks);
        break;
    case 24:
        for (int32_t x = 0; x < w; ++x)
            out[x] = Rgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
    case 32:
        // With the default 8-bit masks the bytes are read directly; any other masks go through
        // FromMasks.
        if (f.Masks[0] == 0xFF0000 && f.Masks[1] == 0xFF00 && f.Masks[2] == 0xFF) {
            for (int32_t x = 0; x < w; ++x)
                out[x] = Rgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
        } else {
            for (int32_t x = 0; x < w; ++x) {
                uint32_t p;
                std::memcpy(&p, src + 4 * x, 4);
                out[x] = FromMasks(p, f.Masks);
            }
        }
        break;
    }
}

void StretchRow(const uint32_t* row, int32_t width, int32_t zoom, uint32_t* out) {
    if (zoom == 2) {
        for (int32_t x = 0; x < width; ++x)
            out[2 * x] = out[2 * x + 1] = row[x];
        return;
    }
    for (int32_t x = 0; x < width; ++x)
        std::fill_n(out + size_t(x) * size_t(zoom), zoom, row[x]);
}

}  // namespace

bool DescribeDib(const TBitmapInfo& info, TDibFormat& f) {
    const TBitmapInfoHeader& h = info.bmiHeader;
    if (h.biWidth <= 0 || h.biWidth > MaxDibSide || h.biHeight == 0 || h.biHeight < -MaxDibSide ||
        h.biHeight > MaxDibSide || !SupportedDepth(h.biBitCount, h.biCompression))
        return false;
    f.Width = h.biWidth;
    f.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    f.TopDown = h.biHeight < 0;
    f.BitCount = h.biBitCount;
    // Rows are padded to 32 bits: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
    f.Stride = (size_t(f.Width) * f.BitCount + 31) / 32 * 4;
    f.ImageSize = f.Stride * size_t(f.Height);
    // All 256 entries are copied whatever the depth; only 1 to 8 bits index them.
    for (int i = 0; i < 256; ++i)
        f.Palette[i] = ColourOf(info.bmiColors[i]);
    // With BI_BITFIELDS the first three colour entries hold the red, green and blue masks.
    if (h.biCompression == BI_BITFIELDS) {
        for (int i = 0; i < 3; ++i)
            std::memcpy(&f.Masks[i], &info.bmiColors[i], 4);
    } else if (f.BitCount == 16) {
        // 16-bit BI_RGB uses 5 bits per channel; 24 and 32 bits use 8.
        f.Masks[0] = 0x7C00, f.Masks[1] = 0x03E0, f.Masks[2] = 0x001F;
    } else {
        f.Masks[0] = 0xFF0000, f.Masks[1] = 0xFF00, f.Masks[2] = 0xFF;
    }
    return true;
}

void DrawDib(const TDibFormat& f, const uint8_t* bits, int32_t zoom, uint32_t* dest, size_t destStride) {
    const size_t outWidth = size_t(f.Width) * size_t(zoom);
    std::vector<uint32_t> converted(size_t(f.Width));
    for (int32_t y = 0; y < f.Height; ++y) {
        // A bottom-up bitmap stores the last screen row first, so output row y reads row Height -
        // 1 - y.
        const int32_t srcRow = f.TopDown ? y : f.Height - 1 - y;
        ConvertRow(f, bits + size_t(srcRow) * f.Stride, converted.data());
        // Each source row fills zoom output rows: the first is copied or stretched, and the loop
        // below duplicates it into the rest.
        uint32_t* first = dest + size_t(y) * size_t(zoom) * destStride;
        if (zoom == 1)
            std::memcpy(first, converted.data(), outWidth * 4);
        else
            StretchRow(converted.data(), f.Width, zoom, first);
        for (int32_t k = 1; k < zoom; ++k)
            std::memcpy(first + size_t(k) * destStride, first, outWidth * 4);
    }
}

TRgbImage DibToImage(const TDibFormat& f, const uint8_t* bits, int32_t zoom) {
    TRgbImage image;
    image.Width = f.Width * zoom;
    image.Height = f.Height * zoom;
    image.Pixels.assign(size_t(image.Width) * size_t(image.Height), 0);
    DrawDib(f, bits, zoom, image.Pixels.data(), size_t(image.Width));
    return image;
}

}  // namespace vistrel
