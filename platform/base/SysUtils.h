#pragma once

#include <string>

namespace platform {

// Compares ignoring the case of the ASCII letters a to z only; every other
// byte compares by its 8-bit code. No locale is consulted.
int CompareTextAscii(const std::string& a, const std::string& b);
// Inline: the models' uniqueness checks call it for every item of a list.
inline bool SameTextAscii(const std::string& a, const std::string& b) {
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

// Upper and lower case of the ASCII letters only.
std::string UpperCaseAscii(std::string s);
std::string LowerCaseAscii(std::string s);

}  // namespace platform
