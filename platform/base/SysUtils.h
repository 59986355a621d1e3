#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Exception.h"

namespace platform {

// A text that is not a number where a number was asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Compares ignoring the case of the ASCII letters a to z only; every other
// byte compares by its 8-bit code. No locale is consulted.
int CompareTextAscii(const std::string& a, const std::string& b);
// Inline: the models' uniqueness checks call it for every item of a list.
inline bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The value of a hexadecimal digit of either case, or -1 for any other character.
int HexDigitValue(char c);

// Upper and lower case of the ASCII letters only.
std::string UpperCaseAscii(std::string s);
std::string LowerCaseAscii(std::string s);

// Text from elsewhere (a name that another program or a file chose) as a
// message may show it: its control characters escaped, so that it cannot
// add lines to the message or cut it short with a NUL. Line breaks and tabs
// become \n, \r and \t, every other byte below 0x20 and 0x7F (DEL) \xNN.
// Bytes from 0x80 on are the code page's letters and stay; so does a
// backslash, which key paths and DOS names are full of: the escapes are for
// reading, not for turning back into the text.
std::string EscapeControlCharacters(std::string_view text);

// The one integer syntax of the suite's number fields: blanks at the start
// are skipped; then either an optional "-" or "+" and decimal digits within
// the 32-bit signed range, or a hexadecimal number after "$", "x", "X", "0x"
// or "0X" (no sign, one to eight digits, read as a 32-bit pattern so that
// "$FFFFFFFF" is -1). Nothing may follow, not even a blank.
bool TryStrToInt(const AnsiString& text, int32_t& value);
// The same, raising EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const AnsiString& text);
AnsiString IntToStr(int32_t value);

}  // namespace platform
