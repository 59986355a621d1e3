/*
 * ASCII-only text helpers and the suite's integer parsing. Case folding touches only a to z, so
 * every other byte, including code-page letters from 0x80 up, keeps its code. TryStrToInt skips
 * leading blanks, then reads hexadecimal or decimal depending on the prefix that HexPrefixLength
 * finds. StrToInt turns a failure of TryStrToInt into EConvertError.
 */
#include "platform/base/SysUtils.h"

#include <algorithm>

namespace platform {

namespace {
// Folds toward upper case, so CompareTextAscii orders "abc" before "ABD" by comparing 'C' with
// 'D'.
unsigned char FoldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
}  // namespace

// The result is negative, zero or positive. When one text is a prefix of the other, the length
// difference decides: "ab" against "ABC" gives -1.
int CompareTextAscii(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = FoldAscii(static_cast<unsigned char>(a[i]));
        const int cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

std::string UpperCaseAscii(std::string s) {
    for (char& c : s)
        c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    return s;
}

std::string LowerCaseAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string EscapeControlCharacters(std::string_view text) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x20 up, except 0x7F, pass unchanged, including backslashes and bytes from
        // 0x80.
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += '\\';
        switch (c) {
            case '\n': shown += 'n'; break;
            case '\r': shown += 'r'; break;
            case '\t': shown += 't'; break;
            // Any other control byte becomes two upper-case hex digits, high nibble first: 0x1B
            // gives \x1B, and NUL gives \x00.
            default:
                shown += 'x';
                shown += kHexDigits[byte >> 4];
                shown += kHexDigits[byte & 0xF];
        }
    }
    return shown;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

// Length of the hexadecimal prefix at pos ("$", "x", "X", "0x", "0X"), or 0.
size_t HexPrefixLength(const AnsiString& text, size_t pos) {
    if (pos >= text.size())
        return 0;
    const char c = text[pos];
    if (c == '$' || c == 'x' || c == 'X')
        return 1;
    // Only "0" followed by x or X is a two-character prefix, so a lone "0" stays decimal zero.
    if (c == '0' && pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
        return 2;
    return 0;
}

bool ParseHex(const AnsiString& text, size_t pos, int32_t& value) {
    // Counts the digits after the prefix. A "$" alone has none and fails, and nine or more digits
    // cannot fit 32 bits.
    const size_t digits = text.size() - pos;
    if (digits < 1 || digits > 8)
        return false;
    uint32_t pattern = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigitValue(text[pos]);
        if (digit < 0)
            return false;
        // Eight digits fill exactly 32 bits, so "$FFFFFFFF" sets every bit and the cast makes it
        // -1.
        pattern = pattern << 4 | static_cast<uint32_t>(digit);
    }
    value = static_cast<int32_t>(pattern);
    return true;
}

bool ParseDecimal(const AnsiString& text, size_t pos, int32_t& value) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    if (pos >= text.size())
        return false;
    // Accumulated as a magnitude so that -2147483648 fits.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        // The limit is checked after every digit, so the 64-bit magnitude never exceeds ten times
        // the limit plus 9 and cannot wrap, however long the text.
        if (magnitude > limit)
            return false;
    }
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

}  // namespace

bool TryStrToInt(const AnsiString& text, int32_t& value) {
    size_t pos = 0;
    // Only spaces are skipped; a leading tab fails later as a non-digit.
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos >= text.size())
        return false;
    // The hexadecimal branch takes no sign, so "-$10" fails in ParseDecimal at the "$".
    if (const size_t prefix = HexPrefixLength(text, pos))
        return ParseHex(text, pos + prefix, value);
    return ParseDecimal(text, pos, value);
}

int32_t StrToInt(const AnsiString& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

AnsiString IntToStr(int32_t value) { return std::to_string(value); }

}  // namespace platform
