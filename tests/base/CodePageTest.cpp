#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/CodePage.h"

using namespace platform;

namespace {

// Restores the code page the process had, so the order of tests does not matter.
class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override { FSaved = AnsiCodePage(); }
    void TearDown() override { SetAnsiCodePage(FSaved); }

private:
    int FSaved = 0;
};

}  // namespace

TEST_F(CodePageTest, ConvertsBothWaysPerCodePage) {
    struct Case {
        int codePage;
        AnsiString ansi;
        std::u16string utf16;
    } cases[] = {
        {1252, "Plain ASCII 0~", u"Plain ASCII 0~"},
        {1252, "\x80\xE9\xFF", u"\u20AC\u00E9\u00FF"},           // euro, e acute, y diaeresis
        {1250, "\xEC\x9A\xE8\xF8\x9E", u"\u011B\u0161\u010D\u0159\u017E"},  // ě š č ř ž
        {1251, "\xC6\xE8\xE2", u"\u0416\u0438\u0432"},           // Cyrillic
        {1253, "\xE1\xE2", u"\u03B1\u03B2"},                     // Greek
        {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},              // Japanese, two bytes each
        {1252, "", u""},
    };
    for (const Case& c : cases) {
        SetAnsiCodePage(c.codePage);
        EXPECT_EQ(AnsiToUtf16(c.ansi), c.utf16) << c.codePage << ": " << c.ansi;
        EXPECT_EQ(Utf16ToAnsi(c.utf16), c.ansi) << c.codePage << ": " << c.ansi;
    }
}

TEST_F(CodePageTest, UndefinedBytesKeepTheirCodeAndComeBack) {
    SetAnsiCodePage(1252);
    EXPECT_EQ(AnsiToUtf16("\x81\x8D\x8F\x90\x9D"), u"\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(Utf16ToAnsi(u"\u0081\u008D"), "\x81\x8D");
    SetAnsiCodePage(932);
    EXPECT_EQ(AnsiToUtf16("a\x80z"), u"a\u0080z");
}

TEST_F(CodePageTest, MissingCharactersBecomeTheDefaultCharacter) {
    struct Case {
        int codePage;
        std::u16string utf16;
        AnsiString ansi;
    } cases[] = {
        {1252, u"\u011B", "?"},                 // code 283 has no place in 1252
        {1250, u"\u011B", "\xEC"},
        {1252, u"a\u0416b", "a?b"},
        {1252, u"\U0001F600", "?"},             // a surrogate pair is one character
        {1252, u"x\xD800y", "x?y"},             // a lone surrogate
        {932, u"\u0416\U0001F600\u65E5", "\x84\x47?\x93\xFA"},
    };
    for (const Case& c : cases) {
        SetAnsiCodePage(c.codePage);
        EXPECT_EQ(Utf16ToAnsi(c.utf16), c.ansi) << c.codePage;
    }
}

TEST_F(CodePageTest, SetAnsiCodePageOverridesTheEnvironment) {
    SetAnsiCodePage(1250);
    EXPECT_EQ(AnsiCodePage(), 1250);
    SetAnsiCodePage(1257);
    EXPECT_EQ(AnsiCodePage(), 1257);
}

TEST_F(CodePageTest, DecidesFromTheEnvironment) {
    struct Case {
        const char* forced;
        const char* lang;
        int codePage;
    } cases[] = {
        {"1250", "en_US.UTF-8", 1250}, {nullptr, "cs_CZ.UTF-8", 1250}, {nullptr, "ru_RU", 1251},
        {nullptr, "de_DE.UTF-8", 1252}, {nullptr, "zh_TW.UTF-8", 950}, {nullptr, "zh_CN", 936},
        {nullptr, "C", 1252},           {nullptr, nullptr, 1252},
    };
    const char* names[] = {"ANSI_CODEPAGE", "LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    for (const Case& c : cases) {
        for (const char* name : names)
            unsetenv(name);
        if (c.forced)
            setenv("ANSI_CODEPAGE", c.forced, 1);
        if (c.lang)
            setenv("LANG", c.lang, 1);
        SetAnsiCodePage(0);
        EXPECT_EQ(AnsiCodePage(), c.codePage) << (c.lang ? c.lang : "(no locale)");
    }
    for (int i = 0; i < 4; ++i)
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}
