#include <gtest/gtest.h>

#include "platform/base/SysUtils.h"

using namespace platform;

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
    EXPECT_LT(CompareTextAscii("ab", "ABC"), 0);
    EXPECT_EQ(UpperCaseAscii("a\xE9z"), "A\xE9Z");
    EXPECT_EQ(LowerCaseAscii("A\xC9Z"), "a\xC9z");
}
