#include <gtest/gtest.h>

#include <QPainter>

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

struct DepthCase {
    const char* name;
    testbmp::BmpLayout layout;
    QRgb topLeft, topRight, bottomLeft, bottomRight;
};

}  // namespace

TEST(BitmapImage, EveryBitDepthGivesTheColoursOfItsPixels) {
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    auto indexed = [](uint16_t bits, std::vector<uint8_t> pixels, size_t colours) {
        testbmp::BmpLayout s = TwoByTwo(bits, std::move(pixels));
        s.colors = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {255, 0, 0}};
        s.colors.resize(colours);
        s.colorsUsed = static_cast<uint32_t>(colours);
        return s;
    };
    testbmp::BmpLayout bitfields16 = TwoByTwo(16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}, BI_BITFIELDS);
    bitfields16.masks = {0xF800, 0x07E0, 0x001F};  // 5-6-5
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
    testbmp::BmpLayout s;
    s.width = 4;
    s.height = 1;
    s.bits = 8;
    s.compression = BI_RLE8;
    s.colors = testbmp::Greys(256);
    s.pixels = {2, 10, 2, 20, 0, 1};  // two of 10, two of 20, end of bitmap
    const QImage image = ImageOf(Load(s));
    ASSERT_EQ(image.size(), QSize(4, 1));
    EXPECT_EQ(image.pixel(1, 0), qRgb(10, 10, 10));
    EXPECT_EQ(image.pixel(2, 0), qRgb(20, 20, 20));
}

TEST(BitmapImage, StretchingMakesBlocksWithoutSmoothing) {
    const std::vector<uint8_t> file = testbmp::EightBit(3, 2, 40);
    TBitmap bitmap;
    bitmap.LoadFromBytes(file.data(), file.size());
    QImage canvasImage(9, 6, QImage::Format_RGB32);
    canvasImage.fill(Qt::red);
    QPainter canvas(&canvasImage);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);  // the drawing turns it off
    StretchDraw(canvas, QRect(0, 0, 9, 6), &bitmap);
    StretchDraw(canvas, QRect(0, 0, 9, 6), nullptr);  // nothing to draw
    canvas.end();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            const int grey = 40 + (y / 3) * 3 + x / 3;
            ASSERT_EQ(canvasImage.pixel(x, y), qRgb(grey, grey, grey)) << x << "," << y;
        }
    EXPECT_TRUE(ImageOf(TBitmap()).isNull());
}
