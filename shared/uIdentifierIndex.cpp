#include "shared/uIdentifierIndex.h"

#include "platform/base/SysUtils.h"

namespace shared {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

size_t TTextIdHash::operator()(std::string_view textId) const {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the letters in capitals
    for (char c : textId) {
        hash ^= static_cast<unsigned char>(UpperAscii(c));
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool TTextIdEqual::operator()(std::string_view a, std::string_view b) const { return platform::SameTextAscii(a, b); }

}  // namespace shared
