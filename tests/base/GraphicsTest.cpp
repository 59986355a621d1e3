/*
 * Tests how TBitmap reads BMP files and writes them back. The files cover bit depths from 1 to 32,
 * core and longer headers, top-down and bottom-up rows, run-length coding and colour masks. One
 * table of forms drives a read test and a round-trip test, and a table of damaged files drives a
 * test that each one raises and leaves the earlier image in place. Run-length images stay encoded
 * until a row is used, can let their decoded rows go, and are decoded again when needed. The last
 * tests cover TPicture loading by file extension and its stored form: class name, size, then the
 * file.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/base/Graphics.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/TempDir.h"

using namespace platform;
using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

namespace {

// ---- The forms of the format, each with the rows it must give from the top ----

struct FormCase {
    const char* name;
    Bytes file;
    int32_t width;
    // Negative for a top-down file, while Height() still reports the positive row count.
    int32_t storedHeight;
    uint16_t bits;
    // Entries expected in the colour table, which is 0 when the file has no table.
    size_t colors;
    TBitmap::THeaderKind header;
    uint32_t compression;
    Rows rowsFromTop;  // the first (width * bits + 7) / 8 bytes of each row
};

// Builds a 10-pixel-wide 1-bit image. Its 10 bits take 2 bytes, padded to 4. A bottom-up file
// stores the bottom row first, so both heights give the same rows from the top.
testbmp::BmpLayout OneBit(int32_t height) {
    testbmp::BmpLayout s;
    s.width = 10;
    s.height = height;
    s.bits = 1;
    s.colors = testbmp::Greys(2);
    // top row 1010000011, bottom row 0101111100; rows padded to 4 bytes
    const Bytes top{0xA0, 0xC0, 0, 0}, bottom{0x5F, 0x00, 0, 0};
    s.pixels = height < 0 ? top : bottom;
    const Bytes& second = height < 0 ? bottom : top;
    s.pixels.insert(s.pixels.end(), second.begin(), second.end());
    return s;
}

testbmp::BmpLayout FourBitShortTable(int32_t height) {
    testbmp::BmpLayout s;
    s.width = 5;
    s.height = height;
    s.bits = 4;
    // With colours used set to 3 the table holds 3 entries, not 16. Five 4-bit pixels take 3
    // bytes, the last low nibble unused.
    s.colorsUsed = 3;
    s.colors = testbmp::Greys(3);
    const Bytes top{0x12, 0x01, 0x20, 0}, bottom{0x00, 0x11, 0x20, 0};
    s.pixels = height < 0 ? top : bottom;
    const Bytes& second = height < 0 ? bottom : top;
    s.pixels.insert(s.pixels.end(), second.begin(), second.end());
    return s;
}

testbmp::BmpLayout Rle8(std::vector<uint8_t> stream, int32_t width, int32_t height) {
    return testbmp::RunLength8(width, height, std::move(stream), 16);
}

std::vector<FormCase> FormCases() {
    std::vector<FormCase> cases;
    using K = TBitmap::THeaderKind;
    // Each form is given twice, bottom-up and top-down, with the same rows from the top: the
    // reader must flip bottom-up storage.
    cases.push_back({"1 bit bottom-up", testbmp::Encode(OneBit(2)), 10, 2, 1, 2, K::Info, BI_RGB,
                     {{0xA0, 0xC0}, {0x5F, 0x00}}});
    cases.push_back({"1 bit top-down", testbmp::Encode(OneBit(-2)), 10, -2, 1, 2, K::Info, BI_RGB,
                     {{0xA0, 0xC0}, {0x5F, 0x00}}});
    cases.push_back({"4 bit, short colour table", testbmp::Encode(FourBitShortTable(2)), 5, 2, 4, 3, K::Info,
                     BI_RGB, {{0x12, 0x01, 0x20}, {0x00, 0x11, 0x20}}});
    cases.push_back({"4 bit top-down", testbmp::Encode(FourBitShortTable(-2)), 5, -2, 4, 3, K::Info, BI_RGB,
                     {{0x12, 0x01, 0x20}, {0x00, 0x11, 0x20}}});
    cases.push_back({"8 bit bottom-up", testbmp::EightBit(3, 2, 10), 3, 2, 8, 256, K::Info, BI_RGB,
                     {{10, 11, 12}, {13, 14, 15}}});
    cases.push_back({"8 bit top-down", testbmp::EightBit(3, -2, 10), 3, -2, 8, 256, K::Info, BI_RGB,
                     {{10, 11, 12}, {13, 14, 15}}});
    {
        testbmp::BmpLayout s;
        // A 12-byte header is the core form. The 8-bit rows are 3 bytes plus 1 pad, stored bottom
        // row first.
        s.headerSize = 12;
        s.width = 3;
        s.height = 2;
        s.bits = 8;
        s.colors = testbmp::Greys(256);
        s.pixels = {4, 5, 6, 0, 1, 2, 3, 0};
        cases.push_back({"core header 8 bit", testbmp::Encode(s), 3, 2, 8, 256, K::Core, BI_RGB,
                         {{1, 2, 3}, {4, 5, 6}}});
        // Reuses the same layout at 1 bit. 0xE0 sets the top row's three pixels.
        s.bits = 1;
        s.colors = testbmp::Greys(2);
        s.pixels = {0x40, 0, 0, 0, 0xE0, 0, 0, 0};
        cases.push_back({"core header 1 bit", testbmp::Encode(s), 3, 2, 1, 2, K::Core, BI_RGB, {{0xE0}, {0x40}}});
    }
    // bottom row: a run of three 4s; top row: the absolute run 1 2 3 (padded)
    cases.push_back({"run-length 8 bit",
                     testbmp::Encode(Rle8({3, 4, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, 3, 2)), 3, 2, 8, 16, K::Info,
                     BI_RLE8, {{1, 2, 3}, {4, 4, 4}}});
    // Escape 0,2 is a delta of 2 right and 1 up, moving from the bottom row to the top. The run of
    // two 9s then fills the top row's last two pixels, and the bottom row stays 0.
    cases.push_back({"run-length 8 bit with delta",
                     testbmp::Encode(Rle8({0, 2, 2, 1, 2, 9, 0, 1}, 4, 2)), 4, 2, 8, 16, K::Info, BI_RLE8,
                     {{0, 0, 9, 9}, {0, 0, 0, 0}}});
    {
        testbmp::BmpLayout s;
        s.width = 5;
        s.height = 2;
        s.bits = 4;
        s.compression = BI_RLE4;
        s.colors = testbmp::Greys(16);
        // bottom row: run of 5 alternating 6 and 7; top row: absolute 1 2 3 4 5
        s.pixels = {5, 0x67, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1};
        // The absolute run holds 5 nibbles in 3 bytes and is padded with one zero to an even byte
        // count.
        cases.push_back({"run-length 4 bit", testbmp::Encode(s), 5, 2, 4, 16, K::Info, BI_RLE4,
                         {{0x12, 0x34, 0x50}, {0x67, 0x67, 0x60}}});
    }
    {
        testbmp::BmpLayout s;
        s.width = 2;
        s.height = 2;
        s.bits = 24;
        // Each 24-bit row is 6 bytes plus 2 pad, and there is no colour table.
        s.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
        cases.push_back({"24 bit", testbmp::Encode(s), 2, 2, 24, 0, K::Info, BI_RGB,
                         {{7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6}}});
    }
    {
        testbmp::BmpLayout s;
        s.width = 1;
        s.height = 1;
        s.bits = 16;
        s.compression = BI_BITFIELDS;
        // The masks follow the 40-byte header. The pixel 0x1234 is stored little-endian.
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.pixels = {0x34, 0x12, 0, 0};
        cases.push_back({"16 bit with masks", testbmp::Encode(s), 1, 1, 16, 0, K::Info, BI_BITFIELDS, {{0x34, 0x12}}});
        // With a 108-byte header the masks sit inside the header, and the header is still reported
        // as Info.
        s.headerSize = 108;
        s.bits = 32;
        s.masks = {0xFF0000, 0xFF00, 0xFF};
        s.pixels = {1, 2, 3, 4};
        cases.push_back({"32 bit, masks in a long header", testbmp::Encode(s), 1, 1, 32, 0, K::Info, BI_BITFIELDS,
                         {{1, 2, 3, 4}}});
    }
    {
        testbmp::BmpLayout s;
        s.headerSize = 124;
        s.width = 2;
        s.height = 1;
        s.bits = 8;
        s.colorsUsed = 2;
        s.colors = testbmp::Greys(2);
        s.pixels = {1, 0, 0, 0};
        cases.push_back({"longest header", testbmp::Encode(s), 2, 1, 8, 2, K::Info, BI_RGB, {{1, 0}}});
    }
    return cases;
}

class BitmapForms : public ::testing::TestWithParam<FormCase> {};

// Compares only the first want.size() bytes of each row, so row padding is ignored.
void ExpectRows(const TBitmap& b, const Rows& rows) {
    ASSERT_EQ(b.Height(), static_cast<int32_t>(rows.size()));
    for (int32_t y = 0; y < b.Height(); ++y) {
        const Bytes& want = rows[static_cast<size_t>(y)];
        EXPECT_EQ(Bytes(b.ScanLine(y), b.ScanLine(y) + want.size()), want) << "row " << y;
    }
}

TEST_P(BitmapForms, ReadsHeaderColoursAndRowsFromTheTop) {
    const FormCase& c = GetParam();
    TBitmap b;
    b.LoadFromBytes(c.file.data(), c.file.size());
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.StoredHeight(), c.storedHeight);
    EXPECT_EQ(b.BitsPerPixel(), c.bits);
    EXPECT_EQ(b.Colors().size(), c.colors);
    EXPECT_EQ(b.HeaderKind(), c.header);
    EXPECT_EQ(b.Compression(), c.compression);
    ExpectRows(b, c.rowsFromTop);
}

// Reads, writes and reads again. The result must match the first read field by field, but only
// run-length and core files are required to come back byte for byte.
TEST_P(BitmapForms, WrittenImageReadsBackTheSame) {
    const FormCase& c = GetParam();
    TBitmap original;
    original.LoadFromBytes(c.file.data(), c.file.size());
    const Bytes written = original.SaveToBytes();
    TBitmap b;
    b.LoadFromBytes(written.data(), written.size());
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.StoredHeight(), c.storedHeight);
    EXPECT_EQ(b.BitsPerPixel(), c.bits);
    EXPECT_EQ(b.Colors(), original.Colors());
    EXPECT_EQ(b.HeaderKind(), c.header);
    EXPECT_EQ(b.Compression(), c.compression);
    EXPECT_EQ(b.PixelData(), original.PixelData());
    ExpectRows(b, c.rowsFromTop);
    if (c.compression == BI_RLE8 || c.compression == BI_RLE4 || c.header == TBitmap::THeaderKind::Core) {
        EXPECT_EQ(written, c.file) << "run-length and core files keep their form";
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_',
// as in "1_bit_bottom_up".
INSTANTIATE_TEST_SUITE_P(All, BitmapForms, ::testing::ValuesIn(FormCases()),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// ---- The written image, field by field ----

TEST(BitmapWriter, WritesInformationHeaderWithTheColourCountHeld) {
    testbmp::BmpLayout s;
    s.headerSize = 108;
    s.width = 3;
    s.height = -2;
    s.bits = 4;
    s.xPelsPerMeter = 2835;
    s.yPelsPerMeter = 2836;
    s.colorsImportant = 5;
    s.colors = testbmp::Greys(16);  // colours used 0: the full table
    s.pixels = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0};
    const Bytes file = testbmp::Encode(s);
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());

    testbmp::BmpLayout expected = s;
    expected.headerSize = 40;
    expected.colorsUsed = 16;
    EXPECT_EQ(b.SaveToBytes(), testbmp::Encode(expected));
}

TEST(BitmapWriter, WritesMasksOnlyForBitFields) {
    testbmp::BmpLayout s;
    s.headerSize = 124;
    s.width = 1;
    s.height = 1;
    s.bits = 32;
    s.compression = BI_BITFIELDS;
    s.masks = {0xFF0000, 0xFF00, 0xFF};
    s.pixels = {1, 2, 3, 4};
    const Bytes file = testbmp::Encode(s);
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());
    // The only change expected is the 40-byte header, so the masks held inside the 124-byte header
    // must still be written.
    testbmp::BmpLayout expected = s;
    expected.headerSize = 40;
    EXPECT_EQ(b.SaveToBytes(), testbmp::Encode(expected));
}

// ---- Damaged and hostile files ----

struct DamageCase {
    const char* name;
    Bytes file;
    const char* message;
};

// Takes the file by value, so the shared good file stays untouched across cases.
Bytes Patched(Bytes file, size_t at, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// Little-endian, lowest byte first, as the header fields are stored.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

std::vector<DamageCase> DamageCases() {
    const char* invalid = "Bitmap image is not valid";
    const char* shortRead = "Stream read error";
    // An 8-bit file has a 14-byte file header, a 40-byte info header and a 1024-byte table.
    // Cutting at 30 falls inside the header, and cutting at 300 falls inside the table.
    const Bytes good = testbmp::EightBit(3, 2);
    std::vector<DamageCase> cases;
    cases.push_back({"empty", {}, shortRead});
    cases.push_back({"no signature", Patched(good, 0, {'X', 'M'}), invalid});
    cases.push_back({"two planes", Patched(good, 26, {2, 0}), invalid});
    cases.push_back({"cut in the header", Bytes(good.begin(), good.begin() + 30), shortRead});
    cases.push_back({"cut in the colour table", Bytes(good.begin(), good.begin() + 300), shortRead});
    cases.push_back({"cut in the pixels", Bytes(good.begin(), good.end() - 1), shortRead});
    // Offset 14 holds the header size. 20 is none of the known sizes, so it is invalid rather than
    // short.
    cases.push_back({"header of 20 bytes", Patched(good, 14, Le32(20)), invalid});
    cases.push_back({"header longer than the file", Patched(good, 14, Le32(0xFFFFFFF0)), shortRead});
    cases.push_back({"3 bits per pixel", Patched(good, 28, {3, 0}), invalid});
    cases.push_back({"4-bit run-length on 8 bits", Patched(good, 30, Le32(BI_RLE4)), invalid});
    cases.push_back({"JPEG compression", Patched(good, 30, Le32(4)), invalid});
    cases.push_back({"negative width", Patched(good, 18, Le32(0xFFFFFFFD)), invalid});
    // 0x80000000 is the most negative height, the one whose row count doesn't fit in 32 signed
    // bits.
    cases.push_back({"smallest height", Patched(good, 22, Le32(0x80000000)), invalid});
    cases.push_back({"pixel offset past the end", Patched(good, 10, Le32(0x7FFFFFFF)), shortRead});
    // Sizes that the file merely claims must not be allocated.
    cases.push_back({"huge claimed size", Patched(Patched(good, 18, Le32(0x7FFFFFFF)), 22, Le32(0x7FFFFFFF)),
                     shortRead});
    {
        testbmp::BmpLayout s;
        s.width = 1;
        s.height = 1;
        s.bits = 24;
        // A count of 0xFFFFFFFF entries must fail as a short read, not be reserved.
        s.colorsUsed = 0xFFFFFFFF;
        s.pixels = {1, 2, 3, 0};
        cases.push_back({"huge colour count", testbmp::Encode(s), shortRead});
    }
    // Run-length images are judged by their dimensions. 30000 by 30000 at 8 bits is far above the
    // 64 MiB limit, which 8192 by 8193 passes by one row of 8192 bytes.
    cases.push_back({"huge run-length image", testbmp::Encode(Rle8({0, 1}, 30000, 30000)), invalid});
    cases.push_back({"run-length image one row over 64 MiB", testbmp::Encode(Rle8({0, 1}, 8192, 8193)), invalid});
    cases.push_back({"top-down run-length", testbmp::Encode(Rle8({0, 1}, 2, -2)), invalid});
    {
        testbmp::BmpLayout s = Rle8({0, 1}, 2, 2);
        // The header claims 1000 bytes of pixels but only 2 follow.
        s.imageSize = 1000;
        cases.push_back({"run-length data shorter than said", testbmp::Encode(s), shortRead});
    }
    return cases;
}

class DamagedBitmaps : public ::testing::TestWithParam<DamageCase> {};

// A good 2-by-1 image with pixels 7 and 8 is loaded first. Each failed load must keep its width
// and its second pixel, 8.
TEST_P(DamagedBitmaps, RaiseAndLeaveTheBitmapAsItWas) {
    const DamageCase& c = GetParam();
    TBitmap b;
    const Bytes good = testbmp::EightBit(2, 1, 7);
    b.LoadFromBytes(good.data(), good.size());
    try {
        b.LoadFromBytes(c.file.data(), c.file.size());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.ScanLine(0)[1], 8);
}

INSTANTIATE_TEST_SUITE_P(All, DamagedBitmaps, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// The run of 5 is cut to the row's 2 pixels. The delta moves past the only row, so the run of 4
// lands outside, and the data simply ends without an end mark.
TEST(BitmapDecoding, RunLengthDataOutsideTheImageIsDropped) {
    // a run longer than the row, a delta below the image, and no end mark
    const Bytes file = testbmp::Encode(Rle8({5, 3, 0, 2, 0, 9, 2, 4}, 2, 1));
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());
    ExpectRows(b, {{3, 3}});
}

// ---- Run-length rows in memory only while they are used ----

Bytes RunLengthThreeByTwo() { return testbmp::Encode(Rle8({3, 4, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, 3, 2)); }
// The rows from the top of RunLengthThreeByTwo.
const Rows kRunLengthRows{{1, 2, 3}, {4, 4, 4}};

TEST(RunLengthRows, DecodedOnTheFirstRowAccessAndAgainAfterTheyAreLetGo) {
    const Bytes file = RunLengthThreeByTwo();
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());
    // Writing an undecoded image returns the encoded file as read.
    EXPECT_FALSE(b.PixelsDecoded()) << "reading the file keeps the rows encoded";
    EXPECT_EQ(b.SaveToBytes(), file);
    EXPECT_FALSE(b.PixelsDecoded()) << "writing the file needs no rows";
    // The index is checked before any decoding.
    EXPECT_THROW(b.ScanLine(2), Exception);
    EXPECT_FALSE(b.PixelsDecoded()) << "a row outside the image decodes nothing";
    ExpectRows(b, kRunLengthRows);
    EXPECT_TRUE(b.PixelsDecoded());
    b.ReleaseDecodedPixels();
    EXPECT_FALSE(b.PixelsDecoded());
    // PixelData decodes again and returns stored order: bottom row 4 4 4, then 1 2 3, each padded
    // to 4 bytes.
    EXPECT_EQ(b.PixelData(), (Bytes{4, 4, 4, 0, 1, 2, 3, 0})) << "decoded again, bottom row first";
    EXPECT_EQ(b.SaveToBytes(), file);
}

// 8192 squared is exactly 64 MiB at 8 bits, the largest size accepted. It is read without decoding
// and written back unchanged.
TEST(RunLengthRows, TheLargestImageAcceptedIsNotDecodedWhenRead) {
    // 64 MiB of pixels claimed by a few bytes: refused only above that.
    const Bytes file = testbmp::Encode(Rle8({0, 1}, 8192, 8192));
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());
    EXPECT_EQ(b.Width(), 8192);
    EXPECT_EQ(b.Height(), 8192);
    EXPECT_FALSE(b.PixelsDecoded());
    EXPECT_EQ(b.SaveToBytes(), file);
}

TEST(RunLengthRows, UncompressedRowsAreNeverLetGo) {
    const Bytes file = testbmp::EightBit(3, 2, 10);
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());
    EXPECT_TRUE(b.PixelsDecoded());
    // Uncompressed rows are the only pixel copy, so releasing them does nothing.
    b.ReleaseDecodedPixels();
    EXPECT_TRUE(b.PixelsDecoded());
    ExpectRows(b, {{10, 11, 12}, {13, 14, 15}});
}

TEST(RunLengthRows, WritingARowDecodesFirstAndDropsTheEncodedFile) {
    const Bytes file = RunLengthThreeByTwo();
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());
    // A writable row decodes the image, switches it to BI_RGB and drops the encoded file, so the
    // change is not lost on release and is written uncompressed.
    b.MutableScanLine(0)[0] = 9;
    b.ReleaseDecodedPixels();  // nothing to let go: the rows are now the only pixels
    ExpectRows(b, {{9, 2, 3}, {4, 4, 4}});
    EXPECT_EQ(b.Compression(), BI_RGB);
    EXPECT_TRUE(b.EncodedFile().empty());
    const Bytes written = b.SaveToBytes();
    TBitmap again;
    again.LoadFromBytes(written.data(), written.size());
    EXPECT_EQ(again.Compression(), BI_RGB);
    ExpectRows(again, {{9, 2, 3}, {4, 4, 4}});
}

TEST(RunLengthRows, ACopyDecodesOnItsOwn) {
    const Bytes file = RunLengthThreeByTwo();
    TBitmap b;
    b.LoadFromBytes(file.data(), file.size());
    // The copy keeps its own decoded rows. Decoding it leaves the original encoded, and releasing
    // the copy's rows, which is allowed on a const object, doesn't touch the original.
    const TBitmap copy = b;
    ExpectRows(copy, kRunLengthRows);
    EXPECT_FALSE(b.PixelsDecoded());
    copy.ReleaseDecodedPixels();
    ExpectRows(b, kRunLengthRows);
}

TEST(BitmapRows, ScanLineOutsideTheImageRaises) {
    TBitmap b;
    b.NewImage(4, 3, 8);
    EXPECT_THROW(b.ScanLine(3), Exception);
    EXPECT_THROW(b.ScanLine(-1), Exception);
    b.MutableScanLine(0)[0] = 9;
    // Four 8-bit pixels need no padding, so the stride is 4 and the top of three rows starts at 2
    // * 4.
    EXPECT_EQ(b.PixelData()[2 * 4], 9) << "bottom-up: the top row is stored last";
}

// ---- TPicture ----

TEST(Picture, LoadsBitmapFilesByExtensionOnly) {
    testsupport::TempDir dir;
    // The extension matches regardless of case. A .png name holding the same BMP bytes is refused
    // by its name alone.
    const std::string bmp = dir.File("logo.BMP");
    testsupport::WriteAll(bmp, testbmp::EightBit(3, 2));
    TPicture picture;
    picture.LoadFromFile(bmp);
    ASSERT_NE(picture.Bitmap(), nullptr);
    EXPECT_EQ(picture.Width(), 3);

    const std::string png = dir.File("logo.png");
    testsupport::WriteAll(png, testbmp::EightBit(3, 2));
    try {
        picture.LoadFromFile(png);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.png)");
    }
    // The dot belongs to the folder, so the file has no extension.
    EXPECT_THROW(picture.LoadFromFile(dir.File("folder.d/noext")), Exception);
    try {
        picture.LoadFromFile(dir.File("missing.bmp"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + dir.File("missing.bmp"));
    }
    EXPECT_EQ(picture.Width(), 3) << "a failed load keeps the picture";
}

TEST(Picture, StoredFormCarriesClassNameAndSize) {
    TPicture picture;
    EXPECT_FALSE(picture.HasData());
    picture.SetGraphic(std::make_unique<TBitmap>());
    const Bytes empty = picture.WriteData();
    // The stored form is the class name's length, 7, then the name, then a little-endian size,
    // which is 0 for an empty bitmap, then the BMP file.
    EXPECT_EQ(empty, (Bytes{7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 0, 0, 0, 0}));

    const Bytes file = testbmp::EightBit(3, 2, 1);
    picture.Bitmap()->LoadFromBytes(file.data(), file.size());
    const Bytes data = picture.WriteData();
    ASSERT_EQ(data.size(), 12 + file.size());
    EXPECT_EQ(Bytes(data.begin() + 8, data.begin() + 12), Le32(static_cast<uint32_t>(file.size())));

    TPicture copy;
    copy.ReadData(data.data(), data.size());
    ASSERT_NE(copy.Bitmap(), nullptr);
    EXPECT_EQ(copy.Bitmap()->PixelData(), picture.Bitmap()->PixelData());
    copy.ReadData(empty.data(), empty.size());
    EXPECT_TRUE(copy.Bitmap()->Empty());
}

TEST(Picture, DamagedStoredFormRaises) {
    TPicture picture;
    // The size claims 0x7FFFFFFF bytes but only 2 follow.
    const Bytes truncated{7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 0xFF, 0xFF, 0xFF, 0x7F, 'B', 'M'};
    try {
        picture.ReadData(truncated.data(), truncated.size());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    const Bytes otherClass{5, 'T', 'I', 'c', 'o', 'n', 0, 0, 0, 0};
    try {
        picture.ReadData(otherClass.data(), otherClass.size());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown picture class (TIcon)");
    }
    // Neither failed read leaves a graphic behind.
    EXPECT_FALSE(picture.HasData());
}

}  // namespace
