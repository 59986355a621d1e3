#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/base/HiveFile.h"
#include "platform/base/ReplacingFile.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

std::set<std::string> Names(const testsupport::TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(HiveFile, AChangeRemovesTheNewFileOfAKilledChange) {
    testsupport::TempDir dir;
    const THiveFile hive(dir.File("user.reg"), "HKEY_CURRENT_USER", 0600, 0700);
    hive.Update([](TRegHive&) {});
    // A change killed while it writes leaves its new file beside the hive.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSiblingFile file(dir.File("user.reg"));
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(Names(dir).size(), 3u);
    testsupport::WriteAll(dir.File("user.reg.backup"), "REGEDIT4\r\n");  // the user's own copy

    hive.Update([](TRegHive&) {});
    EXPECT_EQ(Names(dir), (std::set<std::string>{"user.reg", "user.reg.lock", "user.reg.backup"}));
}
