/*
 * Hash and equality functors for identifier indexes, both hashes keyed SipHash. Numbers hash their
 * four bytes, low byte first. Text hashes with ASCII letters folded to capitals, so two
 * identifiers that SameTextAscii finds equal also hash alike.
 */
#include "shared/uIdentifierIndex.h"

#include "platform/base/SysUtils.h"

namespace shared {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Putting the low byte first makes the hash independent of host byte order. A negative number
// hashes its two's-complement bits.
size_t TNumberIdHash::operator()(int32_t numberId) const {
    const auto value = static_cast<uint32_t>(numberId);
    const char bytes[] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 24)};
    platform::TSipHash13 hash(FKey);
    hash.Add(std::string_view(bytes, sizeof bytes));
    return static_cast<size_t>(hash.Value());
}

// Identifiers equal but for the case of their letters hash as the capitals.
size_t TTextIdHash::operator()(std::string_view textId) const {
    platform::TSipHash13 hash(FKey);
    hash.Add(textId, [](char c) { return UpperAscii(c); });
    return static_cast<size_t>(hash.Value());
}

bool TTextIdEqual::operator()(std::string_view a, std::string_view b) const { return platform::SameTextAscii(a, b); }

}  // namespace shared
