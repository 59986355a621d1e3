// Feeds arbitrary text to the registry file reader; whatever it accepts must
// write out as a file that reads back to the same contents, and as a file
// not much larger than the text: an update of a hive must cost in proportion
// to the hive, whatever its keys.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/Refusal.h"
#include "platform/base/RegistryHive.h"

namespace {

// Text in quotes that holds a NUL or a CR grows the most: it comes out as
// "hex(1):" bytes, each of its characters as "xx," and a line wrapped
// every 25 of them. An empty file comes out with its header.
bool WithinProportion(const std::string& written, const std::string& text) {
    return written.size() <= 4 * text.size() + 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    if (!fuzz::Accepted<platform::ERegistryException>([&] {
            written = platform::FormatHive(platform::ParseHive(text, "HKEY_CURRENT_USER", "fuzz.reg"));
        }))
        return 0;  // refused, as damaged files must be
    if (!WithinProportion(written, text))
        std::abort();
    // A file we wrote is never refused and reads back to what it holds.
    const std::string again = platform::FormatHive(platform::ParseHive(written, "HKEY_CURRENT_USER", "again.reg"));
    if (again != written)
        std::abort();
    return 0;
}
