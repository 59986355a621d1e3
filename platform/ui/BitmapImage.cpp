#include "platform/ui/BitmapImage.h"

#include <QPainter>

#include <array>
#include <bit>

#include "platform/base/Graphics.h"

namespace platform::ui {

namespace {

// One colour channel under a mask, widened to 8 bits.
class TChannel {
public:
    explicit TChannel(uint32_t mask)
        : FMask(mask), FShift(mask ? std::countr_zero(mask) : 0), FBits(std::popcount(mask)) {}

    uint8_t Of(uint32_t pixel) const {
        if (FBits == 0)
            return 0;
        const uint32_t value = (pixel & FMask) >> FShift;
        if (FBits >= 8)
            return static_cast<uint8_t>(value >> (FBits - 8));
        // Repeat the bits so that the largest value becomes 255.
        uint32_t wide = 0;
        for (int filled = 0; filled < 8; filled += FBits)
            wide = (wide << FBits) | value;
        const int total = ((8 + FBits - 1) / FBits) * FBits;
        return static_cast<uint8_t>(wide >> (total - 8));
    }

private:
    uint32_t FMask;
    int FShift;
    int FBits;
};

std::array<uint32_t, 3> MasksOf(const TBitmap& bitmap) {
    if (bitmap.Compression() == BI_BITFIELDS)
        return bitmap.BitMasks();
    if (bitmap.BitsPerPixel() == 16)
        return {0x7C00, 0x03E0, 0x001F};
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

QRgb RgbOf(const TRGBQuad& colour) { return qRgb(colour.rgbRed, colour.rgbGreen, colour.rgbBlue); }

void ConvertIndexed(const TBitmap& bitmap, QImage& image) {
    const int bits = bitmap.BitsPerPixel();
    const auto& colours = bitmap.Colors();
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            const size_t index = (row[x / perByte] >> shift) & mask;
            out[x] = index < colours.size() ? RgbOf(colours[index]) : qRgb(0, 0, 0);
        }
    }
}

void ConvertMasked(const TBitmap& bitmap, QImage& image) {
    const auto masks = MasksOf(bitmap);
    const TChannel red(masks[0]), green(masks[1]), blue(masks[2]);
    const int bytes = bitmap.BitsPerPixel() / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < bitmap.Width(); ++x, p += bytes) {
            uint32_t pixel = 0;
            for (int i = 0; i < bytes; ++i)
                pixel |= uint32_t{p[i]} << (8 * i);
            out[x] = qRgb(red.Of(pixel), green.Of(pixel), blue.Of(pixel));
        }
    }
}

void ConvertRgb24(const TBitmap& bitmap, QImage& image) {
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < bitmap.Width(); ++x, p += 3)
            out[x] = qRgb(p[2], p[1], p[0]);
    }
}

}  // namespace

QImage ImageOf(const TBitmap& bitmap) {
    if (bitmap.Empty())
        return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    if (image.isNull())  // too large to hold
        return {};
    switch (bitmap.BitsPerPixel()) {
        case 1: case 2: case 4: case 8: ConvertIndexed(bitmap, image); break;
        case 16: case 32: ConvertMasked(bitmap, image); break;
        case 24: ConvertRgb24(bitmap, image); break;
        default: return {};
    }
    return image;
}

void StretchDraw(QPainter& canvas, const QRect& rect, const TGraphic* graphic) {
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic);
    if (!bitmap)
        return;
    const QImage image = ImageOf(*bitmap);
    if (image.isNull())
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(rect, image);
    canvas.restore();
}

}  // namespace platform::ui
