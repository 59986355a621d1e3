/*
 * Checks the data block TPrjPicture builds from a bitmap: its byte layout and size for each bit
 * depth, its row order, its refusal of unsupported pictures, and its caching. The block is built
 * when BitmapSize or BitmapData is first asked for. It is kept until SetPicture or
 * SetCompressMethod drops it or FreeBitmapData frees it, and edits made inside the picture object
 * are not noticed until then. A refused picture builds nothing, so each later request raises
 * again.
 */
#include <gtest/gtest.h>

#include "pixvane/src/uProject.h"
#include "tests/pixvane_core/ProjectBuilder.h"
#include "tests/support/BmpFiles.h"

using namespace pixvane;
using testprj::Bytes;
using testprj::MakePicture;

namespace {

struct BlockCase {
    const char* name;
    int32_t width;
    int32_t height;  // negative: rows stored top-down
    uint16_t bits;
    std::vector<Bytes> rowsFromTop;
    // Six header bytes plus rows packed with no padding. For example, 1 bit at 10 wide needs 2
    // bytes a row, so 3 rows give 6 + 6 = 12, and 8 bit at 3 wide gives 3 × 2 + 6 = 12.
    int32_t size;
    // Only the first block.size() bytes are compared, so the 65537-wide case lists just its header
    // and first pixel.
    Bytes block;  // the expected block, or its first bytes
};

const BlockCase kBlockCases[] = {
    {"1 bit, 10 wide", 10, 3, 1, {{0xFF, 0xC1}, {0x01, 0x80}, {0xAA, 0x55}}, 12,
     {0x0A, 0, 3, 0, 0, 0, 0xFF, 0xC1, 0x01, 0x80, 0xAA, 0x55}},
    {"1 bit, 8 wide", 8, 1, 1, {{0x3C}}, 7, {8, 0, 1, 0, 0, 0, 0x3C}},
    {"1 bit, 9 wide", 9, 1, 1, {{0x3C, 0x80}}, 8, {9, 0, 1, 0, 0, 0, 0x3C, 0x80}},
    {"4 bit, 5 wide: fifth pixel in the high nibble", 5, 2, 4, {{0x12, 0x34, 0x50}, {0x67, 0x89, 0xA0}}, 12,
     {5, 0, 2, 0, 2, 0, 0x12, 0x34, 0x50, 0x67, 0x89, 0xA0}},
    {"8 bit bottom-up: top row first", 3, 2, 8, {{1, 2, 3}, {4, 5, 6}}, 12, {3, 0, 2, 0, 3, 0, 1, 2, 3, 4, 5, 6}},
    {"8 bit top-down", 3, -2, 8, {{1, 2, 3}, {4, 5, 6}}, 12, {3, 0, 2, 0, 3, 0, 1, 2, 3, 4, 5, 6}},
    {"width beyond 16 bits keeps its low bits in the header", 65537, 1, 8, {{9}}, 65537 + 6, {1, 0, 1, 0, 3, 0, 9}},
};

TEST(DataBlock, LayoutAndSize) {
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.name);
        TProject project;
        TPrjPicture* bitmap = testprj::AddBitmap(testprj::AddSection(project, "S"), "B", 0,
                                                 MakePicture(c.width, c.height, c.bits, c.rowsFromTop));
        ASSERT_EQ(bitmap->BitmapSize(), c.size);
        // Bottom-up and top-down sources must both give the top row first.
        EXPECT_EQ(Bytes(bitmap->BitmapData(), bitmap->BitmapData() + c.block.size()), c.block);
    }
}

TEST(DataBlock, BottomUpFileGivesTopRowFirst) {
    const Bytes file = testbmp::EightBit(3, 2, 1);  // the file stores the row 4 5 6 first
    TPrjPicture bitmap(nullptr);
    bitmap.Picture()->SetGraphic(std::make_unique<platform::TBitmap>());
    bitmap.Picture()->Bitmap()->LoadFromBytes(file.data(), file.size());
    // The rows follow the six header bytes.
    EXPECT_EQ(Bytes(bitmap.BitmapData() + 6, bitmap.BitmapData() + 12), (Bytes{1, 2, 3, 4, 5, 6}));
}

Bytes RunLengthFile() {
    return testbmp::Encode(testbmp::RunLength8(2, 1, {2, 1, 0, 1}, 2));
}

// Each refused kind raises the same error on every request, since a failed build leaves nothing
// cached.
TEST(DataBlock, RefusedPicturesRaiseAtEveryRequest) {
    const Bytes rle = RunLengthFile();
    auto* encoded = new platform::TPicture;
    encoded->SetGraphic(std::make_unique<platform::TBitmap>());
    encoded->Bitmap()->LoadFromBytes(rle.data(), rle.size());
    auto* emptyBitmap = new platform::TPicture;
    emptyBitmap->SetGraphic(std::make_unique<platform::TBitmap>());

    struct Refused {
        const char* name;
        platform::TPicture* picture;
    } cases[] = {{"24 bit", MakePicture(2, 2, 24)},
                 {"32 bit", MakePicture(2, 2, 32)},
                 {"run-length 8 bit", encoded},
                 {"empty bitmap", emptyBitmap},
                 {"no image", new platform::TPicture}};
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        TPrjPicture bitmap(nullptr);
        bitmap.SetPicture(c.picture);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                bitmap.BitmapSize();
                ADD_FAILURE() << "built";
            } catch (const EPrjError& e) {
                EXPECT_STREQ(e.what(), "Invalid bitmap format.");
            }
        }
        EXPECT_THROW(bitmap.BitmapData(), EPrjError);
    }
}

TEST(DataBlock, CachedUntilPictureOrCompressMethodChanges) {
    TPrjPicture bitmap(nullptr);
    bitmap.SetPicture(MakePicture(3, 2, 8, {{1, 2, 3}, {4, 5, 6}}));
    const uint8_t* first = bitmap.BitmapData();
    EXPECT_EQ(bitmap.BitmapSize(), 12);
    EXPECT_EQ(bitmap.BitmapData(), first) << "asking twice builds once";

    // Changes to the picture object itself go unnoticed until the block is dropped.
    bitmap.Picture()->Bitmap()->MutableScanLine(0)[0] = 9;
    bitmap.SetTransparent(true);
    bitmap.SetTransparentColor(4);
    // The cached block still holds 1, because neither the pixel edit nor the transparency settings
    // rebuilt it.
    EXPECT_EQ(bitmap.BitmapData()[6], 1);

    bitmap.SetCompressMethod(cpmRLE);
    EXPECT_EQ(bitmap.BitmapSize(), 12);
    // The new compress method dropped the block, so the rebuild sees the edited pixel 9.
    EXPECT_EQ(bitmap.BitmapData()[6], 9) << "rebuilt after the compress method changed";

    bitmap.SetPicture(MakePicture(8, 1, 1, {{0xF0}}));
    // SetPicture drops the old block, and 1 bit at 8 wide gives 1 + 6 = 7 bytes.
    EXPECT_EQ(bitmap.BitmapSize(), 7);
    bitmap.FreeBitmapData();
    // After FreeBitmapData, the next request builds the block again with the same size.
    EXPECT_EQ(bitmap.BitmapSize(), 7);
}

}  // namespace
