#pragma once

#include <string>

namespace platform {

// Compares ignoring the case of the ASCII letters a to z only; every other
// byte compares by its 8-bit code. No locale is consulted.
int CompareTextAscii(const std::string& a, const std::string& b);
bool SameTextAscii(const std::string& a, const std::string& b);

// Upper and lower case of the ASCII letters only.
std::string UpperCaseAscii(std::string s);
std::string LowerCaseAscii(std::string s);

}  // namespace platform
