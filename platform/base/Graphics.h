#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Classes.h"
#include "platform/base/Exception.h"

namespace platform {

// A picture file whose content breaks the format ("Bitmap image is not valid").
class EInvalidGraphic : public Exception {
public:
    EInvalidGraphic() : Exception("Bitmap image is not valid") {}
};

// A picture file that ends before its headers say it does ("Stream read error").
class EGraphicReadError : public Exception {
public:
    EGraphicReadError() : Exception("Stream read error") {}
};

// The whole content of a file; raises "Cannot open file %s" when it cannot be
// opened or is no regular file (a pipe, a device or a folder).
std::vector<uint8_t> ReadGraphicFile(const std::string& fileName);

// A picture of some kind, held by a TPicture.
class TGraphic : public TPersistent {
public:
    std::string ClassName() const override { return "TGraphic"; }
    virtual bool Empty() const = 0;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Replaces the content by the picture file image given.
    virtual void LoadFromBytes(const uint8_t* data, size_t size) = 0;
    // The picture file image of the content.
    virtual std::vector<uint8_t> SaveToBytes() const = 0;
    void LoadFromFile(const std::string& fileName);
};

struct TRGBQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
    bool operator==(const TRGBQuad&) const = default;
};

// Compression values of the bitmap information header.
enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// A device-independent bitmap as a Windows bitmap file holds it: it keeps the
// header values that a faithful rewrite needs, the colour table and the pixel
// rows in their stored order (each row padded to 4 bytes). A run-length
// encoded file is kept byte for byte, since it is written back unchanged and
// yields no data block; its rows are needed only for drawing, so they are
// decoded on the first row access (a few bytes of such a file can claim
// 64 MiB of pixels) and can be let go again.
class TBitmap : public TGraphic {
public:
    enum class THeaderKind { Core, Info };

    std::string ClassName() const override { return "TBitmap"; }

    // Every read is checked against the size of the data: a damaged file
    // raises EInvalidGraphic or EGraphicReadError and leaves this bitmap as it was.
    void LoadFromBytes(const uint8_t* data, size_t size) override;
    std::vector<uint8_t> SaveToBytes() const override;

    // A new uncompressed image with zeroed pixels and a zeroed colour table
    // of the full size for bitsPerPixel <= 8; a negative height stores the
    // rows top-down.
    void NewImage(int32_t width, int32_t height, uint16_t bitsPerPixel);

    bool Empty() const override { return FWidth == 0 || FHeight == 0; }
    int32_t Width() const override { return FWidth; }
    // Height in rows, always >= 0; StoredHeight() carries the file's sign.
    int32_t Height() const override { return FHeight < 0 ? -FHeight : FHeight; }
    int32_t StoredHeight() const { return FHeight; }
    bool TopDown() const { return FHeight < 0; }
    uint16_t BitsPerPixel() const { return FBitsPerPixel; }
    uint32_t Compression() const { return FCompression; }
    THeaderKind HeaderKind() const { return FHeaderKind; }
    const std::array<uint32_t, 3>& BitMasks() const { return FBitMasks; }
    int32_t XPelsPerMeter() const { return FXPelsPerMeter; }
    int32_t YPelsPerMeter() const { return FYPelsPerMeter; }
    uint32_t ColorsImportant() const { return FColorsImportant; }

    const std::vector<TRGBQuad>& Colors() const { return FColors; }
    std::vector<TRGBQuad>& Colors() { return FColors; }

    // Bytes of one stored row, padded to a multiple of 4.
    size_t RowSize() const;
    // The pixel rows in their stored order.
    const std::vector<uint8_t>& PixelData() const;
    // Row y of the image counted from the top, whatever the stored order.
    const uint8_t* ScanLine(int32_t y) const;
    // The same row for writing; a run-length bitmap then stops being one.
    uint8_t* MutableScanLine(int32_t y);

    // Whether the pixel rows are in memory: always for an uncompressed
    // bitmap; for a run-length one from its first row access until
    // ReleaseDecodedPixels.
    bool PixelsDecoded() const { return FEncodedFile.empty() || FDecoded; }
    // Lets go of a run-length bitmap's decoded rows (row pointers taken
    // before become invalid); the next row access decodes them again. Does
    // nothing to other bitmaps, whose rows are their only pixels.
    void ReleaseDecodedPixels() const;

    // The complete file of a run-length encoded bitmap; empty for the others.
    const std::vector<uint8_t>& EncodedFile() const { return FEncodedFile; }

private:
    size_t StoredRowIndex(int32_t y) const;
    void DecodePixels() const;

    THeaderKind FHeaderKind = THeaderKind::Info;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    uint16_t FBitsPerPixel = 0;
    uint32_t FCompression = BI_RGB;
    std::array<uint32_t, 3> FBitMasks{};
    int32_t FXPelsPerMeter = 0;
    int32_t FYPelsPerMeter = 0;
    uint32_t FColorsImportant = 0;
    std::vector<TRGBQuad> FColors;
    // The rows; for a run-length bitmap a cache of its decoded file.
    mutable std::vector<uint8_t> FPixels;
    mutable bool FDecoded = false;
    std::vector<uint8_t> FEncodedFile;
    // Where the run-length pixel stream lies in the encoded file.
    size_t FEncodedPixelsOffset = 0;
    size_t FEncodedPixelsSize = 0;
};

// Holds no graphic or one, and loads a picture file by its extension.
class TPicture : public TPersistent {
public:
    std::string ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { FGraphic = std::move(graphic); }
    // The graphic when it is a bitmap, else null.
    TBitmap* Bitmap() const { return dynamic_cast<TBitmap*>(FGraphic.get()); }
    int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Raises "Unknown picture file extension (.%s)" for a kind it does not
    // know; on any failure the picture keeps its graphic.
    void LoadFromFile(const std::string& fileName);

    // The stored form of the graphic: the length of its class name in one
    // byte, the class name, the size of the file image in 32 bits
    // little-endian and the image (absent for an empty bitmap).
    bool HasData() const { return FGraphic != nullptr; }
    std::vector<uint8_t> WriteData() const;
    void ReadData(const uint8_t* data, size_t size);

private:
    std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace platform
