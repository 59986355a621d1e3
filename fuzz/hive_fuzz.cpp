// Feeds arbitrary text to the registry file reader; whatever it accepts must
// write out as a file that reads back to the same contents.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/Refusal.h"
#include "platform/base/RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    if (!fuzz::Accepted<platform::ERegistryException>([&] {
            written = platform::FormatHive(platform::ParseHive(text, "HKEY_CURRENT_USER", "fuzz.reg"));
        }))
        return 0;  // refused, as damaged files must be
    // A file we wrote is never refused and reads back to what it holds.
    const std::string again = platform::FormatHive(platform::ParseHive(written, "HKEY_CURRENT_USER", "again.reg"));
    if (again != written)
        std::abort();
    return 0;
}
