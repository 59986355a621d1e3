/*
 * Converts a TBitmap to a QImage and draws it scaled without smoothing. ImageOf asks ImageFormatOf
 * for the QImage format that fits the bit depth, gives mono and indexed images a colour table,
 * then has Convert copy or translate every row with the routine for that depth; an unlisted depth
 * gives a null image. TGraphicImage holds one graphic and converts it at its first non-empty draw
 * only. It keeps the result, null or not, until SetGraphic with another graphic or Release. Each
 * draw has PartUnder find the image pixels under the exposed area and draws only those, clipped.
 */
#include "platform/ui/BitmapImage.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/base/Graphics.h"

namespace platform::ui {

namespace {

// One colour channel under a mask, widened to 8 bits.
class TChannel {
public:
    // The shift is the position of the mask's lowest set bit, and the bit count is the number of
    // set bits; a zero mask gives 0 for every pixel.
    explicit TChannel(uint32_t mask)
        : FMask(mask), FShift(mask ? std::countr_zero(mask) : 0), FBits(std::popcount(mask)) {}

    uint8_t Of(uint32_t pixel) const {
        if (FBits == 0)
            return 0;
        const uint32_t value = (pixel & FMask) >> FShift;
        // A channel of 8 or more bits keeps its top 8 bits; a 10-bit channel, for example, drops
        // its 2 lowest.
        if (FBits >= 8)
            return static_cast<uint8_t>(value >> (FBits - 8));
        // Repeat the bits so that the largest value becomes 255.
        uint32_t wide = 0;
        // For 5 bits and value 31, wide is 31 after the first round and 1023 after the second;
        // total is 10, so the shift of 2 gives 255. Value 16 gives 528 and then 132.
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
    // Stored masks come first; without them, 16 bits means 5-5-5 with the top bit unused, and any
    // other depth means 8-8-8.
    if (bitmap.Compression() == BI_BITFIELDS)
        return bitmap.BitMasks();
    if (bitmap.BitsPerPixel() == 16)
        return {0x7C00, 0x03E0, 0x001F};
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

QRgb RgbOf(const TRGBQuad& colour) { return qRgb(colour.rgbRed, colour.rgbGreen, colour.rgbBlue); }

// The colour table of an indexed image: the bitmap's colours, then black up
// to the full size of its bit depth, so that every index finds an entry.
QList<QRgb> ColourTableOf(const TBitmap& bitmap) {
    const auto& colours = bitmap.Colors();
    // Colours beyond 1 << depth entries are ignored, so a 4-bit bitmap uses at most 16 of them.
    QList<QRgb> table(qsizetype{1} << bitmap.BitsPerPixel(), qRgb(0, 0, 0));
    for (size_t i = 0; i < colours.size() && i < static_cast<size_t>(table.size()); ++i)
        table[static_cast<qsizetype>(i)] = RgbOf(colours[i]);
    return table;
}

// 1-bit rows have the same layout in both (leftmost pixel in the high bit).
void CopyMonoRows(const TBitmap& bitmap, QImage& image) {
    // Width 10 gives 2 bytes; only the pixel bytes of each row are copied, not the row's padding.
    const size_t bytes = (static_cast<size_t>(bitmap.Width()) + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.ScanLine(y), bytes);
}

void ConvertIndexed(const TBitmap& bitmap, QImage& image) {
    const int bits = bitmap.BitsPerPixel();
    // Pixels fill a byte from its high bits. For 4 bits, x 2 takes the high nibble of byte 1
    // (shift 4) and x 3 takes its low nibble (shift 0).
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        uchar* out = image.scanLine(y);
        if (bits == 8) {
            std::memcpy(out, row, static_cast<size_t>(bitmap.Width()));
            continue;
        }
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            out[x] = static_cast<uchar>((row[x / perByte] >> shift) & mask);
        }
    }
}

void ConvertMasked(const TBitmap& bitmap, QImage& image) {
    const auto masks = MasksOf(bitmap);
    const TChannel red(masks[0]), green(masks[1]), blue(masks[2]);
    // There are 2 bytes a pixel for 16 bits and 4 for 32; each pixel is assembled least
    // significant byte first before the masks pick its channels.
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
        // Each stored pixel is blue, green, red, so the bytes are swapped into qRgb's order.
        for (int32_t x = 0; x < bitmap.Width(); ++x, p += 3)
            out[x] = qRgb(p[2], p[1], p[0]);
    }
}

QImage::Format ImageFormatOf(const TBitmap& bitmap) {
    switch (bitmap.BitsPerPixel()) {
        case 1: return QImage::Format_Mono;
        case 2: case 4: case 8: return QImage::Format_Indexed8;
        case 16: case 24: case 32: return QImage::Format_RGB32;
        // An unlisted depth makes ImageOf return a null image, and Convert skips that depth too.
        default: return QImage::Format_Invalid;
    }
}

void Convert(const TBitmap& bitmap, QImage& image) {
    switch (bitmap.BitsPerPixel()) {
        case 1: CopyMonoRows(bitmap, image); break;
        case 2: case 4: case 8: ConvertIndexed(bitmap, image); break;
        case 16: case 32: ConvertMasked(bitmap, image); break;
        case 24: ConvertRgb24(bitmap, image); break;
        default: break;
    }
}

// The part of the image under the exposed part of rect, widened to whole
// image pixels, and where those pixels fall in rect.
struct TImagePart {
    QRect Source;
    QRectF Target;
};

TImagePart PartUnder(const QRect& rect, const QSize& image, const QRect& exposed) {
    // Image pixels per target pixel; rect is never empty here, because StretchDraw returns first
    // on an empty intersection.
    const double perX = static_cast<double>(image.width()) / rect.width();
    const double perY = static_cast<double>(image.height()) / rect.height();
    auto first = [](int offset, double per) { return static_cast<int>(std::floor(offset * per)); };
    auto end = [](int offset, double per, int size) {
        return std::min(size, static_cast<int>(std::ceil(offset * per)));
    };
    // Take rect 200 wide from 0, an image 100 wide and exposed 51 to 100. Then perX is 0.5, left
    // is 25 and right is min(100, ceil(50.5)) = 51. The source is 26 pixels from 25, and the
    // target starts at 50 and is 52 wide; the clip trims it back to 51..100.
    const int left = first(exposed.left() - rect.left(), perX);
    const int top = first(exposed.top() - rect.top(), perY);
    const int right = end(exposed.right() + 1 - rect.left(), perX, image.width());
    const int bottom = end(exposed.bottom() + 1 - rect.top(), perY, image.height());
    const QRect source(left, top, right - left, bottom - top);
    const QRectF target(rect.left() + left / perX, rect.top() + top / perY, source.width() / perX,
                        source.height() / perY);
    return {source, target};
}

}  // namespace

QImage ImageOf(const TBitmap& bitmap) {
    if (bitmap.Empty())
        return {};
    const QImage::Format format = ImageFormatOf(bitmap);
    if (format == QImage::Format_Invalid)
        return {};
    QImage image(bitmap.Width(), bitmap.Height(), format);
    if (image.isNull())  // too large to hold
        return {};
    // RGB32 pixels carry their colours; mono and indexed images need the table.
    if (format != QImage::Format_RGB32)
        image.setColorTable(ColourTableOf(bitmap));
    // Noted before Convert, so that only pixels decoded for this conversion are let go afterwards.
    const bool decoded = bitmap.PixelsDecoded();
    Convert(bitmap, image);
    if (!decoded)
        bitmap.ReleaseDecodedPixels();
    return image;
}

void StretchDraw(QPainter& canvas, const QRect& rect, const TGraphic* graphic) {
    // The holder is temporary, so every call converts the bitmap afresh; the whole rect counts as
    // exposed.
    TGraphicImage image;
    image.SetGraphic(graphic);
    image.StretchDraw(canvas, rect, rect);
}

// ---- TGraphicImage ----

void TGraphicImage::SetGraphic(const TGraphic* graphic) {
    // Only the pointer is compared: the same pointer keeps the converted image even if that
    // graphic's contents changed since.
    if (graphic == FGraphic)
        return;
    Release();
    FGraphic = graphic;
}

void TGraphicImage::Release() {
    FImage = QImage();
    FConverted = false;
}

void TGraphicImage::StretchDraw(QPainter& canvas, const QRect& rect, const QRect& exposed) {
    const QRect shown = rect.intersected(exposed);
    // An empty intersection returns before any conversion, so a graphic that is never seen is
    // never converted.
    if (shown.isEmpty())
        return;
    if (!FConverted) {
        // A graphic that gives no image is not tried again at every paint.
        const auto* bitmap = dynamic_cast<const TBitmap*>(FGraphic);
        // Only TBitmap graphics convert; any other kind, or no graphic, gives a null image.
        FImage = bitmap ? ImageOf(*bitmap) : QImage();
        FConverted = true;
    }
    if (FImage.isNull())
        return;
    const TImagePart part = PartUnder(rect, FImage.size(), shown);
    if (part.Source.isEmpty())
        return;
    // Save and restore keep the clip and the disabled smoothing from reaching the caller's
    // painter. The clip is needed because the target, widened to whole image pixels, can reach
    // past shown.
    canvas.save();
    canvas.setClipRect(shown, Qt::IntersectClip);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(part.Target, FImage, QRectF(part.Source));
    canvas.restore();
}

}  // namespace platform::ui
