/*
 * Reads and writes BMP images held in memory. A bounds-checked little-endian reader parses the
 * file header, a core or info header, the colour table and the pixels into a TBitmap, and a writer
 * builds the file again from those fields. A run-length encoded file is kept whole and decoded
 * into bottom-up rows only on the first pixel access; writing to a row drops that encoded copy and
 * makes the bitmap plain RGB. TPicture accepts a .bmp file only and streams its TBitmap as a
 * length-prefixed class name, a 32-bit length and the file bytes.
 */
#include "platform/base/Graphics.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "platform/base/FileNames.h"
#include "platform/base/SysUtils.h"

namespace platform {

namespace {

// Header sizes as the header-size field stores them; that field alone picks which layout
// LoadFromBytes parses.
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// 52 is the 40-byte info header plus three 32-bit masks, the same 12 bytes that SaveToBytes adds
// for BI_BITFIELDS.
constexpr uint32_t kInfoHeaderWithMasksSize = 52;  // the header versions that carry the masks
// Run-length encoded files can claim any size in a few bytes; decoding
// allocates the full image, so the claim is capped far above any real use.
// The cap is checked when the file is read, so a file that is refused is
// refused at once and not on its first draw.
constexpr uint64_t kMaxDecodedPixelBytes = 64u << 20;

// Little-endian reads that never pass the end of the data.
class TByteReader {
public:
    // Every read goes through Take, which throws EGraphicReadError before moving when fewer than
    // count bytes remain; comparing count with Remaining, not FPos + count, keeps a huge 64-bit
    // count from wrapping.
    TByteReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    size_t Position() const { return FPos; }
    size_t Remaining() const { return FSize - FPos; }
    // Seeking to exactly FSize is allowed: a later Take(0) succeeds there and Take(1) throws.
    void Seek(uint64_t position) {
        if (position > FSize)
            throw EGraphicReadError();
        FPos = static_cast<size_t>(position);
    }
    const uint8_t* Take(uint64_t count) {
        if (count > Remaining())
            throw EGraphicReadError();
        const uint8_t* p = FData + FPos;
        FPos += static_cast<size_t>(count);
        return p;
    }
    uint8_t U8() { return *Take(1); }
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    // The bits are reinterpreted, so 0xFFFFFFFF reads as -1 and a negative height comes through.
    int32_t I32() { return static_cast<int32_t>(U32()); }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

class TByteWriter {
public:
    // The capacity only reserves; appends may grow past it.
    explicit TByteWriter(size_t capacity) { FBytes.reserve(capacity); }
    void U8(uint8_t v) { FBytes.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Bytes(const uint8_t* p, size_t n) { FBytes.insert(FBytes.end(), p, p + n); }
    std::vector<uint8_t> Take() { return std::move(FBytes); }

private:
    std::vector<uint8_t> FBytes;
};

bool IsValidBitCount(uint16_t bits) {
    switch (bits) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32:
            return true;
        default:
            return false;
    }
}

// A compression is accepted only with the bit depth it belongs to: BI_RLE8 needs 8 bits, BI_RLE4
// 4, BI_BITFIELDS 16 or 32.
bool IsValidCompression(uint32_t compression, uint16_t bits) {
    switch (compression) {
        case BI_RGB: return true;
        case BI_RLE8: return bits == 8;
        case BI_RLE4: return bits == 4;
        case BI_BITFIELDS: return bits == 16 || bits == 32;
        default: return false;
    }
}

// Rows are padded to 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4 words, so
// 16 bytes.
uint64_t StrideOf(uint64_t width, uint16_t bits) { return (width * bits + 31) / 32 * 4; }

// The pixel array size, or raises when it does not fit in memory at all.
uint64_t PixelArraySize(int32_t width, int32_t rows, uint16_t bits) {
    // The division guard refuses a product above 64 bits; rows of 0 skips it and gives 0.
    const uint64_t stride = StrideOf(static_cast<uint64_t>(width), bits);
    if (rows != 0 && stride > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(rows))
        throw EInvalidGraphic();
    return stride * static_cast<uint64_t>(rows);
}

// Decodes 4- or 8-bit run-length encoded pixels into bottom-up rows of the
// given stride. Pixels beyond the image are dropped; a stream that stops
// without its end mark leaves the rest of the image at index 0.
class TRleDecoder {
public:
    // Width and row count are held as int64 so that a cursor pushed far by deltas still compares
    // correctly; the cursor starts at stored row 0, the bottom row.
    TRleDecoder(bool fourBit, int32_t width, int32_t rows, size_t stride, uint8_t* pixels)
        : FFourBit(fourBit), FWidth(width), FRows(rows), FStride(stride), FPixels(pixels) {}

    void Decode(const uint8_t* src, size_t size) {
        size_t p = 0;
        // Decoding also stops once fewer than two bytes remain or every row is passed.
        while (p + 2 <= size && FY < FRows) {
            const uint8_t count = src[p];
            const uint8_t value = src[p + 1];
            p += 2;
            if (count > 0) {
                // An encoded run repeats value count times; in 4-bit mode it alternates high and
                // low nibble, so count 3 with 0xAB gives A, B, A.
                for (int i = 0; i < count; ++i)
                    Put(FFourBit ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            } else if (value == 0) {  // end of line
                FX = 0;
                ++FY;
            } else if (value == 1) {  // end of bitmap
                return;
            } else if (value == 2) {  // delta
                // A delta cut off by the end of the stream ends decoding; a whole one moves right
                // by its first byte and up by its second.
                if (p + 2 > size)
                    return;
                FX += src[p];
                FY += src[p + 1];
                p += 2;
            } else {  // absolute run, padded to a 16-bit boundary
                // A literal run of value pixels occupies (value + 1) / 2 bytes in 4-bit mode and
                // value bytes in 8-bit mode; a run past the stream's end ends decoding.
                const size_t bytes = FFourBit ? (value + 1u) / 2 : value;
                if (p + bytes > size)
                    return;
                for (int i = 0; i < value; ++i) {
                    const uint8_t b = src[p + (FFourBit ? i / 2 : i)];
                    Put(FFourBit ? ((i & 1) ? b & 0x0F : b >> 4) : b);
                }
                // Rounds up to an even count: 3 literal bytes skip 4.
                p += (bytes + 1) & ~size_t{1};
            }
        }
    }

private:
    void Put(uint8_t index) {
        // A pixel outside the image is dropped but still advances FX, so the rest of that row
        // stays dropped too.
        if (FX < FWidth && FY < FRows) {
            uint8_t* row = FPixels + static_cast<size_t>(FY) * FStride;
            if (FFourBit) {
                // An even x takes the high nibble and an odd x the low one; the other nibble keeps
                // its value.
                uint8_t& b = row[FX / 2];
                b = (FX & 1) ? static_cast<uint8_t>((b & 0xF0) | index)
                             : static_cast<uint8_t>((b & 0x0F) | index << 4);
            } else {
                row[FX] = index;
            }
        }
        ++FX;
    }

    bool FFourBit;
    int64_t FWidth;
    int64_t FRows;
    size_t FStride;
    uint8_t* FPixels;
    int64_t FX = 0;
    int64_t FY = 0;
};

}  // namespace

// OpenFileForReading admits only regular files; once fdopen succeeds the FILE owns the handle and
// fclose closes it, but on its failure the handle is closed here. A read error throws only after
// the file is closed.
std::vector<uint8_t> ReadGraphicFile(const std::string& fileName) {
    const int handle = OpenFileForReading(fileName);
    std::FILE* f = fdopen(handle, "rb");
    if (!f) {
        close(handle);
        throw Exception("Cannot open file " + fileName);
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw EGraphicReadError();
    return bytes;
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    const std::vector<uint8_t> bytes = ReadGraphicFile(fileName);
    LoadFromBytes(bytes.data(), bytes.size());
}

// ---- TBitmap ----

void TBitmap::LoadFromBytes(const uint8_t* data, size_t size) {
    // Everything is parsed into the local b and moved into *this only at the end, so a throw
    // anywhere leaves this bitmap as it was.
    TByteReader r(data, size);
    const uint8_t* signature = r.Take(2);
    if (signature[0] != 'B' || signature[1] != 'M')
        throw EInvalidGraphic();
    r.Take(8);  // file size and reserved words: not needed to read the file
    const uint32_t pixelOffset = r.U32();

    TBitmap b;
    const uint32_t headerSize = r.U32();
    uint16_t planes = 0;
    uint32_t colorsUsed = 0;
    uint32_t imageSize = 0;
    // A 12-byte core header has unsigned 16-bit width and height; a header of 40 bytes or more has
    // signed 32-bit ones, and any other size is refused.
    if (headerSize == kCoreHeaderSize) {
        b.FHeaderKind = THeaderKind::Core;
        b.FWidth = r.U16();
        b.FHeight = r.U16();
        planes = r.U16();
        b.FBitsPerPixel = r.U16();
    } else if (headerSize >= kInfoHeaderSize) {
        b.FHeaderKind = THeaderKind::Info;
        b.FWidth = r.I32();
        b.FHeight = r.I32();
        planes = r.U16();
        b.FBitsPerPixel = r.U16();
        b.FCompression = r.U32();
        imageSize = r.U32();
        b.FXPelsPerMeter = r.I32();
        b.FYPelsPerMeter = r.I32();
        colorsUsed = r.U32();
        b.FColorsImportant = r.U32();
        if (headerSize >= kInfoHeaderWithMasksSize)
            for (uint32_t& mask : b.FBitMasks)
                mask = r.U32();
        // Moves to the byte after the header as its size field gives it, skipping fields of longer
        // header versions.
        r.Seek(kFileHeaderSize + uint64_t{headerSize});
    } else {
        throw EInvalidGraphic();
    }

    // INT32_MIN is refused because it has no positive counterpart in int32.
    if (planes != 1 || !IsValidBitCount(b.FBitsPerPixel) ||
        !IsValidCompression(b.FCompression, b.FBitsPerPixel) || b.FWidth < 0 ||
        b.FHeight == std::numeric_limits<int32_t>::min())
        throw EInvalidGraphic();
    const bool encoded = b.FCompression == BI_RLE8 || b.FCompression == BI_RLE4;
    if (encoded && b.FHeight < 0)  // run-length rows are always stored bottom-up
        throw EInvalidGraphic();
    // With a 40-byte header the masks of BI_BITFIELDS follow the header instead of being part of
    // it.
    if (b.FCompression == BI_BITFIELDS && headerSize < kInfoHeaderWithMasksSize)
        for (uint32_t& mask : b.FBitMasks)
            mask = r.U32();

    // Colour table: the colours-used count, or the full size when that is 0.
    const bool core = b.FHeaderKind == THeaderKind::Core;
    // Up to 8 bits the table is full size for a core header or for a count of 0 or above full, so
    // 4 bits with a count of 0 read 16 entries, 64 bytes; above 8 bits the count is taken as it
    // stands.
    uint64_t colorCount = colorsUsed;
    if (b.FBitsPerPixel <= 8) {
        const uint32_t full = 1u << b.FBitsPerPixel;
        colorCount = (core || colorsUsed == 0 || colorsUsed > full) ? full : colorsUsed;
    }
    const size_t entrySize = core ? 3 : 4;
    const uint8_t* table = r.Take(colorCount * entrySize);
    b.FColors.resize(static_cast<size_t>(colorCount));
    for (size_t i = 0; i < b.FColors.size(); ++i) {
        const uint8_t* e = table + i * entrySize;
        // Entries are stored blue, green, red; the fourth byte of an info entry is dropped and
        // written back as 0.
        b.FColors[i] = TRGBQuad{e[0], e[1], e[2], 0};
    }

    // An offset of 0 leaves the pixels right after the colour table.
    if (pixelOffset != 0)
        r.Seek(pixelOffset);
    // The size of the decoded rows, which is also what an encoded image needs once decoded.
    const uint64_t arraySize = PixelArraySize(b.FWidth, b.Height(), b.FBitsPerPixel);
    if (encoded) {
        if (arraySize > kMaxDecodedPixelBytes)
            throw EInvalidGraphic();
        // The decoder takes any stream (what lies outside the image is
        // dropped, a missing end leaves index 0), so beyond its presence
        // there is nothing to check before the first row access decodes it.
        b.FEncodedPixelsSize = imageSize != 0 ? imageSize : r.Remaining();
        b.FEncodedPixelsOffset = r.Position();
        // Only checks that the claimed encoded size lies inside the data.
        r.Take(b.FEncodedPixelsSize);
        // The whole file is kept: SaveToBytes returns it unchanged, and the stored offset indexes
        // into it when the pixels are decoded.
        b.FEncodedFile.assign(data, data + size);
    } else {
        // Exactly arraySize bytes must be present; bytes after them are ignored.
        const uint8_t* src = r.Take(arraySize);
        b.FPixels.assign(src, src + arraySize);
    }
    *this = std::move(b);
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
    if (!FEncodedFile.empty())
        return FEncodedFile;
    const bool core = FHeaderKind == THeaderKind::Core;
    const bool masks = !core && FCompression == BI_BITFIELDS;
    const size_t headerSize = core ? kCoreHeaderSize : kInfoHeaderSize;
    // For example an 8-bit info bitmap without masks and 256 colours has its pixels at 14 + 40 +
    // 256 * 4 = 1078.
    const size_t pixelOffset =
        kFileHeaderSize + headerSize + (masks ? 12 : 0) + FColors.size() * (core ? 3 : 4);
    const size_t fileSize = pixelOffset + FPixels.size();
    // The file-size field is only 32 bits wide.
    if (fileSize > std::numeric_limits<uint32_t>::max())
        throw EInvalidGraphic();

    TByteWriter w(fileSize);
    w.U8('B');
    w.U8('M');
    w.U32(static_cast<uint32_t>(fileSize));
    w.U32(0);
    w.U32(static_cast<uint32_t>(pixelOffset));
    w.U32(static_cast<uint32_t>(headerSize));
    if (core) {
        w.U16(static_cast<uint16_t>(FWidth));
        w.U16(static_cast<uint16_t>(FHeight));
        w.U16(1);
        w.U16(FBitsPerPixel);
    } else {
        w.U32(static_cast<uint32_t>(FWidth));
        w.U32(static_cast<uint32_t>(FHeight));
        w.U16(1);
        w.U16(FBitsPerPixel);
        // Only BI_BITFIELDS or BI_RGB is written, since an encoded file still held was returned
        // above.
        w.U32(masks ? BI_BITFIELDS : BI_RGB);
        w.U32(static_cast<uint32_t>(FPixels.size()));
        w.U32(static_cast<uint32_t>(FXPelsPerMeter));
        w.U32(static_cast<uint32_t>(FYPelsPerMeter));
        // The colours-used field is written as the real table size.
        w.U32(static_cast<uint32_t>(FColors.size()));
        w.U32(FColorsImportant);
        if (masks)
            for (uint32_t mask : FBitMasks)
                w.U32(mask);
    }
    for (const TRGBQuad& c : FColors) {
        w.U8(c.rgbBlue);
        w.U8(c.rgbGreen);
        w.U8(c.rgbRed);
        if (!core)
            w.U8(0);
    }
    w.Bytes(FPixels.data(), FPixels.size());
    return w.Take();
}

// Builds a fresh bitmap with zeroed pixels and, up to 8 bits, a zeroed table of 2^bits colours,
// replacing every field including any encoded file.
void TBitmap::NewImage(int32_t width, int32_t height, uint16_t bitsPerPixel) {
    if (width < 0 || height == std::numeric_limits<int32_t>::min() || !IsValidBitCount(bitsPerPixel))
        throw EInvalidGraphic();
    TBitmap b;
    b.FWidth = width;
    b.FHeight = height;
    b.FBitsPerPixel = bitsPerPixel;
    if (bitsPerPixel <= 8)
        b.FColors.resize(size_t{1} << bitsPerPixel);
    b.FPixels.assign(static_cast<size_t>(PixelArraySize(width, b.Height(), bitsPerPixel)), 0);
    *this = std::move(b);
}

size_t TBitmap::RowSize() const { return static_cast<size_t>(StrideOf(static_cast<uint64_t>(FWidth), FBitsPerPixel)); }

// y counts from the top: for a bottom-up bitmap 10 rows high, y 0 is stored row 9. The range is
// checked before any decoding is done.
size_t TBitmap::StoredRowIndex(int32_t y) const {
    if (y < 0 || y >= Height())
        throw Exception("Scan line index out of range");
    return static_cast<size_t>(TopDown() ? y : Height() - 1 - y);
}

// Fills the mutable pixel buffer from the encoded file; what the stream never reaches stays index
// 0.
void TBitmap::DecodePixels() const {
    if (PixelsDecoded())
        return;
    std::vector<uint8_t> pixels(static_cast<size_t>(PixelArraySize(FWidth, Height(), FBitsPerPixel)), 0);
    TRleDecoder decoder(FCompression == BI_RLE4, FWidth, Height(), RowSize(), pixels.data());
    decoder.Decode(FEncodedFile.data() + FEncodedPixelsOffset, FEncodedPixelsSize);
    FPixels = std::move(pixels);
    FDecoded = true;
}

// Only an encoded bitmap gives its pixels up, as they can be decoded again; a plain bitmap's
// pixels are its only copy.
void TBitmap::ReleaseDecodedPixels() const {
    if (FEncodedFile.empty())
        return;
    std::vector<uint8_t>().swap(FPixels);
    FDecoded = false;
}

const std::vector<uint8_t>& TBitmap::PixelData() const {
    DecodePixels();
    return FPixels;
}

const uint8_t* TBitmap::ScanLine(int32_t y) const {
    const size_t row = StoredRowIndex(y);
    DecodePixels();
    return FPixels.data() + row * RowSize();
}

// Once the encoded file is cleared, SaveToBytes writes FPixels and ReleaseDecodedPixels no longer
// frees them.
uint8_t* TBitmap::MutableScanLine(int32_t y) {
    const size_t row = StoredRowIndex(y);
    DecodePixels();
    // Changing the pixels detaches a run-length bitmap from its encoded file.
    std::vector<uint8_t>().swap(FEncodedFile);
    FDecoded = false;
    if (FCompression == BI_RLE8 || FCompression == BI_RLE4)
        FCompression = BI_RGB;
    return FPixels.data() + row * RowSize();
}

// ---- TPicture ----

void TPicture::LoadFromFile(const std::string& fileName) {
    // The extension is taken after the last slash or backslash, so "a/b.BMP" gives "BMP"; a name
    // without a dot gives an empty extension, which is refused.
    const size_t nameStart = fileName.find_last_of("/\\");
    const std::string name = nameStart == std::string::npos ? fileName : fileName.substr(nameStart + 1);
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (LowerCaseAscii(extension) != "bmp")
        throw Exception("Unknown picture file extension (." + extension + ")");
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(fileName);
    // The current graphic is replaced only after the load succeeded.
    FGraphic = std::move(bitmap);
}

// Layout: one byte of class-name length, the name, a 32-bit image size, the image bytes; an empty
// graphic gets size 0 and no graphic gives no bytes at all.
std::vector<uint8_t> TPicture::WriteData() const {
    if (!FGraphic)
        return {};
    const std::string className = FGraphic->ClassName();
    const std::vector<uint8_t> image = FGraphic->Empty() ? std::vector<uint8_t>() : FGraphic->SaveToBytes();
    TByteWriter w(1 + className.size() + 4 + image.size());
    w.U8(static_cast<uint8_t>(className.size()));
    w.Bytes(reinterpret_cast<const uint8_t*>(className.data()), className.size());
    w.U32(static_cast<uint32_t>(image.size()));
    w.Bytes(image.data(), image.size());
    return w.Take();
}

// Reads the layout that WriteData writes; only TBitmap is accepted, and a size of 0 gives an empty
// bitmap.
void TPicture::ReadData(const uint8_t* data, size_t size) {
    TByteReader r(data, size);
    const uint8_t nameLength = r.U8();
    const uint8_t* name = r.Take(nameLength);
    const std::string className(reinterpret_cast<const char*>(name), nameLength);
    if (className != "TBitmap")
        throw Exception("Unknown picture class (" + className + ")");
    const uint32_t imageSize = r.U32();
    const uint8_t* image = r.Take(imageSize);
    auto bitmap = std::make_unique<TBitmap>();
    if (imageSize != 0)
        bitmap->LoadFromBytes(image, imageSize);
    FGraphic = std::move(bitmap);
}

}  // namespace platform
