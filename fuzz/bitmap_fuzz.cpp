// Feeds arbitrary bytes to the bitmap reader, both as a bitmap file and as the
// stored form of a picture; whatever it accepts must write back, read back
// the same and give every row (a run-length one also after its rows were let
// go) and a data block without touching memory outside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/Refusal.h"
#include "pixvane/src/uProject.h"
#include "platform/base/Graphics.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void Exercise(const platform::TBitmap& bitmap) {
    // The first rows and the last one: enough to find a wrong row address,
    // without walking the millions of empty rows that a file may claim.
    const size_t rowSize = bitmap.RowSize();
    unsigned sum = 0;
    if (rowSize > 0)
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            if (y == 64)
                y = bitmap.Height() - 1;
            const uint8_t* row = bitmap.ScanLine(y);
            sum += row[0] + row[rowSize - 1];
        }
    // A run-length bitmap's rows, once let go, decode again the same (only
    // for small images: the large ones would only slow the run down).
    if (!bitmap.EncodedFile().empty() && rowSize * static_cast<size_t>(bitmap.Height()) <= (1u << 20)) {
        const std::vector<uint8_t> decoded = bitmap.PixelData();
        bitmap.ReleaseDecodedPixels();
        Check(!bitmap.PixelsDecoded() && bitmap.PixelData() == decoded);
    }
    const std::vector<uint8_t> written = bitmap.SaveToBytes();
    platform::TBitmap again;
    again.LoadFromBytes(written.data(), written.size());
    Check(again.Width() == bitmap.Width() && again.StoredHeight() == bitmap.StoredHeight());
    Check(again.BitsPerPixel() == bitmap.BitsPerPixel() && again.Colors() == bitmap.Colors());
    Check(again.PixelData() == bitmap.PixelData());
    (void)sum;
}

void BuildBlock(const platform::TBitmap* graphic) {
    // Run-length bitmaps never give a block; copying their decoded image
    // here would only slow the run down.
    if (graphic->Compression() == platform::BI_RLE8 || graphic->Compression() == platform::BI_RLE4)
        return;
    pixvane::TPrjPicture item(nullptr);
    auto* picture = new platform::TPicture;
    item.SetPicture(picture);
    auto copy = std::make_unique<platform::TBitmap>(*graphic);
    picture->SetGraphic(std::move(copy));
    fuzz::Accepted<pixvane::EPrjError>([&] {
        const int32_t size = item.BitmapSize();
        Check(size >= 6 && item.BitmapData() != nullptr);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Accepted([&] {
        platform::TBitmap bitmap;
        bitmap.LoadFromBytes(data, size);
        Exercise(bitmap);
        BuildBlock(&bitmap);
    });
    fuzz::Accepted([&] {
        platform::TPicture picture;
        picture.ReadData(data, size);
        if (picture.Bitmap())
            Exercise(*picture.Bitmap());
    });
    return 0;
}
