/*
 * Tests how TBitmap pictures reach the screen. ImageOf converts a bitmap of any depth or
 * compression to a QImage, and StretchDraw scales it by repeating pixels. TGraphicImage keeps one
 * converted image per graphic and draws only the exposed part of a target rectangle. Bitmap files
 * are built in memory with the test BMP encoder and read with LoadFromBytes. Drawing goes onto a
 * red canvas, so any pixel left red was not drawn. Run-length bitmaps must stay encoded after
 * conversion unless their rows were decoded for other use.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include <functional>

#include "platform/base/Graphics.h"
#include "platform/ui/BitmapImage.h"
#include "tests/support/BmpFiles.h"

using namespace platform;
using platform::ui::ImageOf;
using platform::ui::StretchDraw;

namespace {

TBitmap Load(const testbmp::BmpLayout& layout) {
    const std::vector<uint8_t> file = testbmp::Encode(layout);
    TBitmap bitmap;
    bitmap.LoadFromBytes(file.data(), file.size());
    return bitmap;
}

testbmp::BmpLayout TwoByTwo(uint16_t bits, std::vector<uint8_t> pixels, uint32_t compression = BI_RGB) {
    testbmp::BmpLayout s;
    s.width = 2;
    s.height = 2;  // bottom-up: the first row stored is the bottom one
    s.bits = bits;
    s.compression = compression;
    s.pixels = std::move(pixels);
    return s;
}

// A run-length bitmap of 4 x 1 pixels: two of grey 10, two of grey 20.
TBitmap RunLengthFourByOne() { return Load(testbmp::RunLength8(4, 1, {2, 10, 2, 20, 0, 1})); }

// The tests below rely on pixel (column, row), top row first, being grey first + row * width +
// column, e.g. 40 to 45 for a 3 x 2 image at 40.
TBitmap EightBitGreys(int32_t width, int32_t height, uint8_t first) {
    const std::vector<uint8_t> file = testbmp::EightBit(width, height, first);
    TBitmap bitmap;
    bitmap.LoadFromBytes(file.data(), file.size());
    return bitmap;
}

// What a draw left on a red canvas.
QImage DrawnOnRed(QSize size, const std::function<void(QPainter&)>& draw) {
    QImage canvasImage(size, QImage::Format_RGB32);
    canvasImage.fill(Qt::red);
    QPainter canvas(&canvasImage);
    draw(canvas);
    canvas.end();
    return canvasImage;
}

struct DepthCase {
    const char* name;
    testbmp::BmpLayout layout;
    QRgb topLeft, topRight, bottomLeft, bottomRight;
};

}  // namespace

TEST(BitmapImage, EveryBitDepthGivesTheColoursOfItsPixels) {
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // An indexed 2 x 2 layout whose palette, stored blue-green-red, is black, white, red, blue,
    // cut to the given count.
    auto indexed = [](uint16_t bits, std::vector<uint8_t> pixels, size_t colours) {
        testbmp::BmpLayout s = TwoByTwo(bits, std::move(pixels));
        s.colors = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {255, 0, 0}};
        s.colors.resize(colours);
        s.colorsUsed = static_cast<uint32_t>(colours);
        return s;
    };
    // Little-endian words under 5-6-5 masks: bottom row 0xF800 red and 0x07E0 green, top row
    // 0x001F blue and 0xFFFF white.
    testbmp::BmpLayout bitfields16 = TwoByTwo(16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}, BI_BITFIELDS);
    bitfields16.masks = {0xF800, 0x07E0, 0x001F};  // 5-6-5
    // With red in the low byte, bottom row bytes 0 0 FF 0 are blue and 0 FF 0 0 green; the top row
    // is red, then black.
    testbmp::BmpLayout bitfields32 = TwoByTwo(32, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}, BI_BITFIELDS);
    bitfields32.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red in the low byte
    const DepthCase cases[] = {
        // 1 bit: bottom row 1 0, top row 0 1 (each row padded to 4 bytes).
        {"1 bit", indexed(1, {0x80, 0, 0, 0, 0x40, 0, 0, 0}, 2), black, white, white, black},
        {"4 bit", indexed(4, {0x23, 0, 0, 0, 0x10, 0, 0, 0}, 4), white, black, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"8 bit", indexed(8, {3, 2, 0, 0, 1, 0, 0, 0}, 4), white, black, qRgb(0, 0, 255), qRgb(255, 0, 0)},
        {"8 bit index beyond the table", indexed(8, {9, 0, 0, 0, 1, 9, 0, 0}, 2), white, black, black, black},
        {"16 bit 5-5-5", TwoByTwo(16, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}), qRgb(0, 0, 255), white,
         qRgb(255, 0, 0), qRgb(0, 255, 0)},
        {"16 bit masks 5-6-5", bitfields16, qRgb(0, 0, 255), white, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        {"24 bit", TwoByTwo(24, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}), qRgb(0, 0, 255),
         white, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        {"32 bit", TwoByTwo(32, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 10, 20, 30, 0}), qRgb(0, 0, 255),
         qRgb(30, 20, 10), qRgb(255, 0, 0), qRgb(0, 255, 0)},
        {"32 bit masks", bitfields32, qRgb(255, 0, 0), black, qRgb(0, 0, 255), qRgb(0, 255, 0)},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = ImageOf(Load(c.layout));
        ASSERT_EQ(image.size(), QSize(2, 2));
        EXPECT_EQ(image.pixel(0, 0), c.topLeft);
        EXPECT_EQ(image.pixel(1, 0), c.topRight);
        EXPECT_EQ(image.pixel(0, 1), c.bottomLeft);
        EXPECT_EQ(image.pixel(1, 1), c.bottomRight);
    }
}

TEST(BitmapImage, RunLengthRowsAreDrawnDecoded) {
    const QImage image = ImageOf(RunLengthFourByOne());
    ASSERT_EQ(image.size(), QSize(4, 1));
    // Runs of 2 x 10 and 2 x 20 fill pixels 0-1 and 2-3, so pixel 1 ends the first run and pixel 2
    // starts the second.
    EXPECT_EQ(image.pixel(1, 0), qRgb(10, 10, 10));
    EXPECT_EQ(image.pixel(2, 0), qRgb(20, 20, 20));
}

TEST(BitmapImage, StretchingMakesBlocksWithoutSmoothing) {
    const TBitmap bitmap = EightBitGreys(3, 2, 40);
    QImage canvasImage(9, 6, QImage::Format_RGB32);
    canvasImage.fill(Qt::red);
    QPainter canvas(&canvasImage);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);  // the drawing turns it off
    StretchDraw(canvas, QRect(0, 0, 9, 6), &bitmap);
    StretchDraw(canvas, QRect(0, 0, 9, 6), nullptr);  // nothing to draw
    canvas.end();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            // Each of the 3 x 2 source pixels becomes a 3 x 3 block; e.g. (4, 5) lies in source
            // pixel (1, 1), grey 40 + 3 + 1 = 44.
            const int grey = 40 + (y / 3) * 3 + x / 3;
            ASSERT_EQ(canvasImage.pixel(x, y), qRgb(grey, grey, grey)) << x << "," << y;
        }
    EXPECT_TRUE(ImageOf(TBitmap()).isNull());
}

TEST(BitmapImage, ConvertingARunLengthBitmapLeavesItsRowsAsItFoundThem) {
    TBitmap bitmap = RunLengthFourByOne();
    // A loaded run-length bitmap keeps its data encoded until its rows are asked for.
    ASSERT_FALSE(bitmap.PixelsDecoded());
    EXPECT_EQ(ImageOf(bitmap).pixel(3, 0), qRgb(20, 20, 20));
    EXPECT_FALSE(bitmap.PixelsDecoded()) << "decoded for the conversion only";
    // Asking for a row decodes the pixels for use outside the conversion, so the next ImageOf must
    // leave them decoded.
    bitmap.ScanLine(0);
    ImageOf(bitmap);
    EXPECT_TRUE(bitmap.PixelsDecoded()) << "rows in use elsewhere stay";
}

TEST(BitmapImage, IndexedBitmapsKeepTheirSizeInTheImage) {
    // 256 x 16 pixels: a bit a pixel at 1 bit, a byte a pixel at 2, 4 and 8.
    const struct {
        uint16_t bits;
        qsizetype bytes;
    } cases[] = {{1, 256 * 16 / 8}, {2, 256 * 16}, {4, 256 * 16}, {8, 256 * 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        TBitmap bitmap;
        bitmap.NewImage(256, 16, c.bits);
        const QImage image = ImageOf(bitmap);
        ASSERT_EQ(image.size(), QSize(256, 16));
        EXPECT_LE(image.sizeInBytes(), c.bytes);
    }
}

TEST(GraphicImage, DrawsOnlyTheExposedPartWithTheBlocksOfTheWholeImage) {
    auto withPattern = [](uint16_t bits) {
        TBitmap bitmap;
        bitmap.NewImage(5, 3, bits);
        for (size_t i = 0; i < bitmap.Colors().size(); ++i)
            bitmap.Colors()[i] = TRGBQuad{uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 7), 0};
        for (int32_t y = 0; y < 3; ++y)
            for (size_t i = 0; i < bitmap.RowSize(); ++i)
                bitmap.MutableScanLine(y)[i] = static_cast<uint8_t>(0x5A + 37 * y + 11 * i);
        return bitmap;
    };
    const TBitmap bitmaps[] = {EightBitGreys(5, 3, 40), withPattern(1), withPattern(4)};
    const QRect target(1, 1, 10, 6);  // every pixel a 2 x 2 block
    // A part inside the target, exactly the target, its bottom-right pixel, overhangs at top-left
    // and across the whole canvas, and column 11 just right of the target, where nothing may be
    // drawn.
    const QRect exposedParts[] = {{4, 2, 5, 3}, {1, 1, 10, 6}, {10, 6, 1, 1}, {-3, -3, 6, 6}, {0, 0, 12, 8},
                                  {11, 0, 1, 8}};
    for (const TBitmap& bitmap : bitmaps) {
        const QImage whole = ImageOf(bitmap);
        for (const QRect& exposed : exposedParts) {
            SCOPED_TRACE(testing::Message() << bitmap.BitsPerPixel() << " bits, exposed " << exposed.x() << ","
                                            << exposed.y() << " " << exposed.width() << "x" << exposed.height());
            platform::ui::TGraphicImage image;
            image.SetGraphic(&bitmap);
            const QImage shown =
                DrawnOnRed(QSize(12, 8), [&](QPainter& canvas) { image.StretchDraw(canvas, target, exposed); });
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 12; ++x) {
                    const QPoint p(x, y);
                    const bool drawn = target.contains(p) && exposed.contains(p);
                    // Inside both rectangles pixel (x, y) must match the whole image at ((x - 1) /
                    // 2, (y - 1) / 2), e.g. (4, 3) from (1, 1); elsewhere the red must remain.
                    const QRgb want = drawn ? whole.pixel((x - 1) / 2, (y - 1) / 2) : qRgb(255, 0, 0);
                    ASSERT_EQ(shown.pixel(p), want) << x << "," << y;
                }
        }
    }
}

TEST(GraphicImage, ConvertsOnceForEveryGraphicItIsGiven) {
    const TBitmap first = EightBitGreys(2, 2, 10);
    const TBitmap second = EightBitGreys(2, 2, 90);
    platform::ui::TGraphicImage image;
    image.SetGraphic(&first);
    // SetGraphic only stores the graphic; conversion waits until a draw needs it.
    EXPECT_TRUE(image.Image().isNull()) << "nothing converted before the first draw";
    auto draw = [&] {
        return DrawnOnRed(QSize(4, 4), [&](QPainter& canvas) { image.StretchDraw(canvas, QRect(0, 0, 4, 4), QRect(0, 0, 4, 4)); })
            .pixel(0, 0);
    };
    EXPECT_EQ(draw(), qRgb(10, 10, 10));
    // cacheKey identifies the QImage data, so an unchanged key after another draw and a repeated
    // SetGraphic means no new conversion happened.
    const qint64 converted = image.Image().cacheKey();
    draw();
    image.SetGraphic(&first);
    draw();
    EXPECT_EQ(image.Image().cacheKey(), converted) << "the same graphic keeps its image";

    image.SetGraphic(&second);
    EXPECT_TRUE(image.Image().isNull()) << "another graphic drops the image at once";
    EXPECT_EQ(draw(), qRgb(90, 90, 90));

    // Release drops the converted image but keeps the graphic, so the next draw converts again.
    image.Release();
    EXPECT_TRUE(image.Image().isNull());
    EXPECT_EQ(draw(), qRgb(90, 90, 90)) << "converted again after it was let go";

    image.SetGraphic(nullptr);
    EXPECT_TRUE(image.Image().isNull());
    // With no graphic nothing is drawn and the canvas stays red.
    EXPECT_EQ(draw(), qRgb(255, 0, 0));
}

TEST(GraphicImage, KeepsARunLengthBitmapEncoded) {
    const TBitmap bitmap = RunLengthFourByOne();
    platform::ui::TGraphicImage image;
    image.SetGraphic(&bitmap);
    const QImage shown = DrawnOnRed(QSize(8, 2), [&](QPainter& canvas) { image.StretchDraw(canvas, QRect(0, 0, 8, 2), QRect(0, 0, 8, 2)); });
    EXPECT_EQ(shown.pixel(0, 0), qRgb(10, 10, 10));
    EXPECT_EQ(shown.pixel(7, 1), qRgb(20, 20, 20));
    EXPECT_FALSE(bitmap.PixelsDecoded()) << "the image alone holds the pixels while shown";
}
