// File names between the code page (the model's names) and the system's
// UTF-8, with the hives as the programs find them through the environment.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/CodePage.h"
#include "platform/base/FileNames.h"
#include "platform/base/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHives.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

class FileNamesTest : public ::testing::Test {
protected:
    FileNamesTest() { SetAnsiCodePage(1250); }
    ~FileNamesTest() override { SetAnsiCodePage(0); }
};

// Sets an environment variable (or unsets it: nullopt) for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
        Set(value);
    }
    ~ScopedEnv() { Set(FOld); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            setenv(FName, value->c_str(), 1);
        else
            unsetenv(FName);
    }
    const char* FName;
    std::optional<std::string> FOld;
};

std::string RefusedName(const std::string& systemName) {
    try {
        AnsiFileName(systemName);
    } catch (const EFileNameError& e) {
        return e.Message();
    }
    return "accepted";
}

}  // namespace

TEST_F(FileNamesTest, NamesOfTheCodePageHaveTheirSystemNamesAndBack) {
    struct Case {
        const char* ansi;
        const char* system;
    } cases[] = {
        {"plain/notes.rpr", "plain/notes.rpr"},
        {"\xE8" "e\x9Atina/\x9Elu\x9Dou\xE8k\xFD k\xF9\xF2.rpr", "\xC4\x8D" "e\xC5\xA1tina/\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88.rpr"},
        {"logo \xEC\x9A\xE8\xF8.bmp", "logo \xC4\x9B\xC5\xA1\xC4\x8D\xC5\x99.bmp"},
        {"\x80 \x84 \x96", "\xE2\x82\xAC \xE2\x80\x9E \xE2\x80\x93"},   // € „ –
        {"\x81\x83", "\xC2\x81\xC2\x83"},  // bytes the code page leaves undefined keep their codes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemFileName(c.ansi), c.system) << c.ansi;
        EXPECT_EQ(AnsiFileName(std::string(c.system)), c.ansi) << c.system;
    }
}

TEST_F(FileNamesTest, SystemNamesTheCodePageCannotHoldAreRefused) {
    struct Case {
        const char* system;
        const char* shown;
    } cases[] = {
        {"\xC5\xBElu\xE4\xB8\xAD.rpr", "\x9Elu?.rpr"},             // žlu中.rpr
        {"smile \xF0\x9F\x98\x80.prj", "smile ?.prj"},             // outside the 16-bit range
        {"\xE8" "e\x9Atina.rpr", "?e?tina.rpr"},                    // code-page bytes, no UTF-8
        {"overlong \xC0\xAF.rpr", "overlong ??.rpr"},
        {"surrogate \xED\xA0\x80.rpr", "surrogate ???.rpr"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusedName(c.system), std::string("Cannot use file name ") + c.shown +
                                             ", which holds characters outside code page 1250")
            << c.system;
}

// Hives found through the environment, in folders with Czech letters: the
// file of the name given is written, and shown in the code page.
TEST_F(FileNamesTest, HivesAreFoundUnderCzechNamesFromTheEnvironment) {
    testsupport::TempHives hives;
    const std::string folder = hives.Folder() + "/\xC4\x8D" "e\xC5\xA1tina";   // čeština
    const std::string ansiFolder = hives.Folder() + "/\xE8" "e\x9Atina";
    struct Case {
        std::optional<std::string> userHive, config, home;
        std::string systemFile;
    } cases[] = {
        {folder + "/u\xC5\xBEivatel.reg", std::nullopt, std::nullopt, folder + "/u\xC5\xBEivatel.reg"},
        {std::nullopt, folder + "/nastaven\xC3\xAD", std::nullopt, folder + "/nastaven\xC3\xAD/kavrin/user.reg"},
        {std::nullopt, std::nullopt, folder + "/domov", folder + "/domov/.config/kavrin/user.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemFile);
        const ScopedEnv user("KAVRIN_USER_HIVE", c.userHive);
        const ScopedEnv config("XDG_CONFIG_HOME", c.config);
        const ScopedEnv home("HOME", c.home);
        TRegistry registry;
        EXPECT_EQ(registry.HiveFileName(), AnsiFileName(c.systemFile));
        EXPECT_EQ(registry.HiveFileName().substr(0, ansiFolder.size()), ansiFolder);
        ASSERT_TRUE(registry.OpenKey("Software\\Kavrin", true));
        registry.WriteString("Name", "Lexmara");
        EXPECT_TRUE(fs::is_regular_file(c.systemFile));
    }
}

// A hive whose name the code page cannot hold is out of reach: nothing is
// made, under that name or a mangled one.
TEST_F(FileNamesTest, AHiveNamedBeyondTheCodePageIsOutOfReach) {
    testsupport::TempHives hives;
    const std::string folder = hives.Folder() + "/\xE4\xB8\xAD";   // 中
    const ScopedEnv user("KAVRIN_USER_HIVE", folder + "/user.reg");
    TRegistry registry;
    EXPECT_EQ(registry.HiveFileName(), "");
    EXPECT_FALSE(registry.OpenKey("Software\\Kavrin", true));
    EXPECT_EQ(fs::directory_iterator(hives.Folder()), fs::directory_iterator());
}

TEST_F(FileNamesTest, AFileThatIsNoRegularFileIsRefusedWithoutBeingOpened) {
    // Opening some devices does something by itself (a tape rewinds), so a
    // name that leads to no regular file is refused before it is opened.
    const testsupport::TempDir dir;
    const std::string pipe = dir.File("pipe.rpr");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, pipe.c_str(), IN_OPEN), 0);

    EXPECT_EQ(OpenRegularFile(pipe), -1);
    EXPECT_EQ(errno, EINVAL);
    char events[256];
    EXPECT_EQ(read(watcher, events, sizeof events), -1) << "the pipe was opened";
    close(watcher);

    const int file = OpenRegularFile(dir.File("missing.rpr"));
    EXPECT_EQ(file, -1);
    EXPECT_EQ(errno, ENOENT);
}
