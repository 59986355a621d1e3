// Feeds arbitrary bytes to the version block reader as the block of a
// program file: every value it finds must lie wholly inside the block.
#include <cstdint>
#include <cstdlib>

#include "platform/base/VersionInfo.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF)
        return 0;
    const uint32_t blockSize = static_cast<uint32_t>(size);
    const char* paths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040504E2\\ProductName",
                           "\\StringFileInfo\\040504E2\\Comments", "\\StringFileInfo", "\\StringFileInfo\\040504E2"};
    for (const char* path : paths) {
        const void* value = nullptr;
        uint32_t length = 0;
        if (!platform::VerQueryValue(data, blockSize, path, value, length))
            continue;
        const auto* start = static_cast<const uint8_t*>(value);
        Check(start >= data && start <= data + size);
        // A text's length counts characters, the rest count bytes: either way inside.
        Check(static_cast<size_t>(start - data) + length <= size);
    }
    return 0;
}
