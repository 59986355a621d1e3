/*
 * Tests conversion between the ANSI code page and UTF-16, the default character for text a page
 * cannot hold, the listing of such characters, and how the page is chosen from ANSI_CODEPAGE and
 * the locale variables. The fixture saves the page in SetUp and restores it in TearDown. The
 * environment test saves and restores the four variables it touches. The test that redirects
 * stderr runs in a forked child. SetAnsiCodePage(0) makes the page be chosen again from the
 * environment.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "platform/base/CodePage.h"
#include "platform/base/FileNames.h"
#include "platform/base/ReplacingFile.h"
#include "tests/support/TempDir.h"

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
        {1361, "\x88\x61", u"\uAC00"},                          // Korean Johab, two bytes
        {1252, "", u""},
    };
    // Each case is converted both ways, so every pair must be an exact round trip. The empty case
    // checks that empty maps to empty.
    for (const Case& c : cases) {
        SetAnsiCodePage(c.codePage);
        EXPECT_EQ(AnsiToUtf16(c.ansi), c.utf16) << c.codePage << ": " << c.ansi;
        EXPECT_EQ(Utf16ToAnsi(c.utf16), c.ansi) << c.codePage << ": " << c.ansi;
    }
}

TEST_F(CodePageTest, UndefinedBytesKeepTheirCodeAndComeBack) {
    SetAnsiCodePage(1252);
    // Bytes with no character in 1252 become the code unit of the same value and convert back to
    // the same bytes. The same holds for such a byte in page 932 between plain letters.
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
    // Each character the page lacks becomes a single "?". A surrogate pair counts as one
    // character, and so does a lone surrogate.
    for (const Case& c : cases) {
        SetAnsiCodePage(c.codePage);
        EXPECT_EQ(Utf16ToAnsi(c.utf16), c.ansi) << c.codePage;
    }
}

TEST_F(CodePageTest, NamesTheCharactersThatWouldNotComeBack) {
    struct Case {
        int codePage;
        std::u16string text;
        std::u16string outside;
    } cases[] = {
        // Each once, in the order they first appear; the rest of the text is held.
        {1252, u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl?",
         u"\u0159\u0165\u010D\u016F\u0148\u011B"},
        {1252, u"\u0159\u0159a\u0159", u"\u0159"},
        {1250, u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl?", u""},
        {1252, u"caf\u00E9 \u20AC5 \u00A0?", u""},        // Western text, a no-break space and a real "?"
        {1252, u"\u0081\u008D", u""},                      // undefined bytes come back as themselves
        {1252, u"", u""},
        {1252, u"a\U0001F600b\U0001F600", u"\U0001F600"},  // a surrogate pair is one character
        {1252, u"x\xD800\xDC00\xD800", u"\U00010000\xD800"},  // a lone surrogate is not half of a pair
        {1252, u"\xDC00y\U00010000", u"\xDC00\U00010000"},
        {932, u"\u65E5\u672C\u0159", u"\u0159"},
        {932, u"\u65E5\u672C", u""},
    };
    // Each character outside the page is reported once, in the order it first appears. A real "?"
    // in the text is not reported. An unpaired surrogate after a pair is listed on its own.
    for (const Case& c : cases) {
        SetAnsiCodePage(c.codePage);
        EXPECT_EQ(CharactersOutsideCodePage(c.text), c.outside) << c.codePage << ": " << Utf16ToAnsi(c.text);
    }
}

TEST_F(CodePageTest, SetAnsiCodePageOverridesTheEnvironment) {
    // A page that is set explicitly wins over whatever the environment names.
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
        // Serbian has a page for each of its scripts.
        {nullptr, "sr_RS.UTF-8", 1251}, {nullptr, "sr_RS@latin", 1250}, {nullptr, "sr_RS.UTF-8@latin", 1250},
        // A value that names no page that converts gives way to the locale.
        {"12500", "cs_CZ.UTF-8", 1250}, {"65001", "ru_RU", 1251}, {"1250x", "de_DE.UTF-8", 1252},
        {"-1250", "cs_CZ.UTF-8", 1250},
    };
    // These four variables are saved, cleared before each case and restored afterwards, because
    // setenv and unsetenv change the process for the tests that follow.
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
        // Zero makes the page be chosen from the variables just set. A valid ANSI_CODEPAGE wins,
        // otherwise LANG decides, and no locale or "C" gives 1252.
        SetAnsiCodePage(0);
        EXPECT_EQ(AnsiCodePage(), c.codePage) << (c.lang ? c.lang : "(no locale)");
    }
    for (int i = 0; i < 4; ++i)
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

TEST(CodePage, ACodePageThatTheEnvironmentNamesWronglyIsSaidOnceAndTheLocalesServes) {
    testsupport::TempDir dir;
    const std::string said = dir.File("stderr");
    const std::string czech = dir.File("\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88.rpr");  // UTF-8
    // The child forks because it redirects stderr and changes the environment for good. It reports
    // only through its exit code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDERR_FILENO);
        for (const char* name : {"LC_ALL", "LC_CTYPE"})
            unsetenv(name);
        setenv("ANSI_CODEPAGE", "12500", 1);
        setenv("LANG", "cs_CZ.UTF-8", 1);
        SetAnsiCodePage(0);
        bool saved = AnsiCodePage() == 1250 && AnsiCodePage() == 1250;
        try {
            TReplacingFileWriter project(AnsiFileName(czech));
            project.Write("object", 6);
            project.Commit();
        } catch (const Exception&) {
            saved = false;
        }
        // _exit ends the child without running gtest's or the program's exit handlers, so the exit
        // code is the child's only result.
        _exit(saved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The file is read back through the same UTF-8 path, which shows that the name passed through
    // AnsiFileName reached the same file.
    EXPECT_EQ(testsupport::ReadAll(czech), "object");
    const std::string text = testsupport::ReadAll(said);
    EXPECT_NE(text.find(": ANSI_CODEPAGE=12500 names no code page that can be converted; code page 1250 of the "
                        "locale is used instead\n"),
              std::string::npos)
        << text;
    // Exactly one line break means the warning was printed once, even though the page was asked
    // for twice.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(CodePage, TheSystemsTextInTheLocalesCharacterSetComesInTheCodePage) {
    // The locale is saved here so that it can be restored at the end. The test is skipped where
    // C.UTF-8 does not exist.
    const std::string previous = setlocale(LC_CTYPE, nullptr);
    if (!setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no UTF-8 locale here";
    SetAnsiCodePage(1250);
    // Text in the locale's UTF-8 is converted into the current page. Plain ASCII stays as it is,
    // and a character the page lacks becomes "?".
    EXPECT_EQ(LocaleTextToAnsi("Adres\xC3\xA1\xC5\x99 nebo soubor neexistuje"), "Adres\xE1\xF8 nebo soubor neexistuje");
    EXPECT_EQ(LocaleTextToAnsi("Permission denied"), "Permission denied");
    EXPECT_EQ(LocaleTextToAnsi("\xE4\xB8\xAD"), "?");  // a character outside the page
    // Zero hands the choice of page back to the environment before the locale is restored.
    SetAnsiCodePage(0);
    setlocale(LC_CTYPE, previous.c_str());
}
