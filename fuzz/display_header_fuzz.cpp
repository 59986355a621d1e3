// The bitmap format in the shared header comes from another process: any
// header that DescribeDib accepts must draw from exactly ImageSize bytes.

#include <cstdint>
#include <cstring>
#include <vector>

#include "vistrel/src/uDibImage.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(TBitmapInfo) + 1)
        return 0;
    TBitmapInfo info;
    std::memcpy(&info, data, sizeof info);
    const int32_t zoom = 1 + (data[sizeof info] & 1);
    data += sizeof info + 1;
    size -= sizeof info + 1;
    TDibFormat format;
    if (!DescribeDib(info, format))
        return 0;
    // Keep the picture small enough to allocate; the check is on the reads.
    if (int64_t(format.Width) * format.Height > (1 << 18) || format.ImageSize > size)
        return 0;
    // The bits in a block of their own, so a read past them is caught.
    std::vector<uint8_t> bits(data, data + format.ImageSize);
    TRgbImage image = DibToImage(format, bits.data(), zoom);
    return image.Pixels.empty() ? 0 : int(image.Pixels[0] & 0);
}
