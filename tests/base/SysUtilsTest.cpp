/*
 * Checks the ASCII-only text helpers and integer parsing from SysUtils through table-driven cases.
 * Case folding must touch only the letters A to Z and a to z, so bytes above 0x7F keep comparing
 * unequal. Control characters must appear as backslash escapes while all other bytes pass through.
 * TryStrToInt and StrToInt share one syntax, and StrToInt turns a rejection into an EConvertError.
 */
#include <gtest/gtest.h>

#include "platform/base/SysUtils.h"

using namespace platform;

// The pairs "[" and "{", and "@" and "`", differ by 0x20 just as letter cases do, so they catch
// folding done by flipping that bit on any byte.
TEST(SysUtils, SameTextFoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"abc", "ABC", true},     {"Abc", "aBC", true},    {"abc", "abd", false},
        {"ab", "abc", false},     {"", "", true},          {"\xE9", "\xC9", false},  // é / É
        {"a_1", "A_1", true},     {"[", "{", false},       {"@", "`", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameTextAscii(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(SysUtils, CompareTextOrdersByFoldedBytes) {
    EXPECT_LT(CompareTextAscii("abc", "ABD"), 0);
    EXPECT_GT(CompareTextAscii("b", "A"), 0);
    // A string that is a prefix of the other orders first, so "ab" sorts before "ABC".
    EXPECT_LT(CompareTextAscii("ab", "ABC"), 0);
    EXPECT_EQ(UpperCaseAscii("a\xE9z"), "A\xE9Z");
    EXPECT_EQ(LowerCaseAscii("A\xC9Z"), "a\xC9z");
}

TEST(SysUtils, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"C:\\DOS\\name.txt", "C:\\DOS\\name.txt"},  // backslashes stay as they are
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"a\tb", "a\\tb"},
        {std::string("cut\0short", 9), "cut\\x00short"},
        {"\x1B[2J\x07", "\\x1B[2J\\x07"},
        {"\x01\x1F \x7F~", "\\x01\\x1F \\x7F~"},
        {"P\xF8\xEDli\x9A \x80\xFF", "P\xF8\xEDli\x9A \x80\xFF"},  // code-page letters stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControlCharacters(c.text), c.shown) << testing::PrintToString(c.text);
}

// Leading spaces are skipped, but tabs and trailing spaces are not. The prefixes $, x, X, 0x and
// 0X start hex, which takes no sign and wraps into 32 bits, so $FFFFFFFF gives -1 while $100000000
// is rejected. Decimal text must fit in int32.
TEST(SysUtils, IntegerSyntax) {
    struct Case {
        const char* text;
        bool valid;
        int32_t value;
    } cases[] = {
        {"12", true, 12},           {"   12", true, 12},        {"12 ", false, 0},
        {"1e3", false, 0},          {"0x", false, 0},           {"", false, 0},
        {"   ", false, 0},          {"$10", true, 16},          {"x10", true, 16},
        {"X10", true, 16},          {"0x10", true, 16},         {"0X1f", true, 31},
        {"-$10", false, 0},         {"+$10", false, 0},         {"$", false, 0},
        {"$FFFFFFFF", true, -1},    {"$fffffffe", true, -2},    {"$100000000", false, 0},
        {"-3", true, -3},           {"+7", true, 7},            {"-", false, 0},
        {"2147483647", true, 2147483647},                       {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},                       {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},                     {"007", true, 7},
        {"\t12", false, 0},         {"1 2", false, 0},          {"$1G", false, 0},
        {"00x10", false, 0},        {"- 1", false, 0},
    };
    for (const Case& c : cases) {
        // Value is compared only for valid cases, so these checks never require a rejected parse
        // to leave the sentinel untouched.
        int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(SysUtils, StrToIntRaisesTheConversionError) {
    EXPECT_EQ(StrToInt("  -42"), -42);
    try {
        StrToInt("12 ");
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        // The message quotes the text exactly as given, trailing space included.
        EXPECT_EQ(e.Message(), "'12 ' is not a valid integer value");
    }
    EXPECT_THROW(StrToInt(""), EConvertError);
}
