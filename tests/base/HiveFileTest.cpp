#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>

#include "platform/base/HiveFile.h"
#include "platform/base/ReplacingFile.h"
#include "tests/base/SaveInChild.h"
#include "tests/support/SyscallFilter.h"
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
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const THiveFile hive(dir.File("user.reg"), "HKEY_CURRENT_USER", 0600, 0700);
    hive.Update([](TRegHive&) {});
    // A change killed while it writes leaves its new file beside the hive,
    // where the file system has no unnamed files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::FilterSyscalls(testsupport::NoUnnamedFiles());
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

namespace {

constexpr char kRoot[] = "HKEY_CURRENT_USER";

void SetNumber(const THiveFile& hive, const std::string& name, uint32_t number) {
    hive.Update([&](TRegHive& h) { h.CreateKey("Software").SetValue({name, REG_DWORD, DWordData(number)}); });
}

}  // namespace

TEST(HiveFile, AChangeKeepsTheHivesLinksAndOwner) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    std::filesystem::create_symlink("real/user.reg", dir.File("user.reg"));
    const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
    SetNumber(hive, "First", 1);
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("user.reg")), "real/user.reg");
    EXPECT_EQ((std::filesystem::status(dir.File("real/user.reg")).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::filesystem::create_hard_link(dir.File("real/user.reg"), dir.File("copy.reg"));
    if (testsupport::IsRoot()) {
        ASSERT_EQ(chown(dir.File("real/user.reg").c_str(), 1234, 2345), 0);
    }
    SetNumber(hive, "Second", 2);
    EXPECT_EQ(testsupport::ReadAll(dir.File("copy.reg")), testsupport::ReadAll(dir.File("real/user.reg")));
    EXPECT_NE(testsupport::ReadAll(dir.File("copy.reg")).find("\"Second\"=dword:00000002"), std::string::npos);
    if (testsupport::IsRoot()) {
        EXPECT_EQ(testsupport::OwnerOf(dir.File("real/user.reg")), (std::pair<uid_t, gid_t>(1234, 2345)));
    }
}

TEST(HiveFile, AChangeThatCannotBeWrittenKeepsThePreviousContent) {
    testsupport::TempDir dir;
    const std::string cache = dir.File("cache");
    const std::string longName = std::string(245, 'h') + ".reg";  // 249 bytes, and its lock 254
    for (const std::string& name : {std::string("user.reg"), longName}) {
        const THiveFile hive(dir.File(name), kRoot, 0600, 0700);
        SetNumber(hive, "Small", 1);
        const std::string before = testsupport::ReadAll(dir.File(name));
        const std::set<std::string> files = testsupport::FilesBelow(dir.Path());
        const std::string message = testsupport::SaveInChild(
            [&] {
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                hive.Update([](TRegHive& h) {
                    h.CreateKey("Software").SetValue({"Large", REG_BINARY, std::vector<uint8_t>(4096, 0xAB)});
                });
            },
            false, 4096);
        EXPECT_EQ(message.rfind("Cannot write registry file '" + dir.File(name) + "'", 0), 0u) << message;
        EXPECT_EQ(testsupport::ReadAll(dir.File(name)), before);
        EXPECT_EQ(testsupport::FilesBelow(dir.Path()), files);
    }
}

TEST(HiveFile, AHiveThatIsAPipeOrAFolderIsRefusedAtOnce) {
    testsupport::TempDir dir;
    const std::string pipe = dir.File("pipe.reg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.reg");
    std::filesystem::create_directory(folder);
    for (const std::string& name : {pipe, folder}) {
        const THiveFile hive(name, "HKEY_CURRENT_USER", 0600, 0700);
        try {
            hive.Read();
            ADD_FAILURE() << name << " was read as a hive";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
        }
    }
}

TEST(HiveFile, ALockFileThatIsNoRegularFileIsRefusedAtOnce) {
    testsupport::TempDir dir;
    const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
    SetNumber(hive, "Kept", 1);
    const std::string before = testsupport::ReadAll(dir.File("user.reg"));
    std::filesystem::remove(dir.File("user.reg.lock"));
    const struct {
        const char* Shape;
        void (*Make)(const std::string& path);
    } lockFiles[] = {
        {"pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"link", [](const std::string& path) {
             testsupport::WriteAll(path + ".elsewhere", "");
             std::filesystem::create_symlink(path + ".elsewhere", path);
         }},
    };
    for (const auto& lockFile : lockFiles) {
        lockFile.Make(dir.File("user.reg.lock"));
        try {
            SetNumber(hive, "Changed", 2);
            ADD_FAILURE() << "the hive was changed under a lock file that is a " << lockFile.Shape;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().rfind("Cannot lock registry file '" + dir.File("user.reg") + "'", 0), 0u)
                << e.Message();
        }
        EXPECT_EQ(testsupport::ReadAll(dir.File("user.reg")), before) << lockFile.Shape;
        std::filesystem::remove(dir.File("user.reg.lock"));
    }
}

// ---- hives written in place ----

namespace {

using testsupport::kEndProcess;

// Whether the hive holds a value of that name in its key "Software".
bool HasValue(const THiveFile& hive, const std::string& name) {
    TRegHive read = hive.Read();
    TRegKeyData* key = read.FindKey("Software");
    return key && key->FindValue(name);
}

// A change of a hive written in place (it has a second name) that adds a
// value of 100 KiB, in a child under the rules.
std::string AddLargeValueInChild(const THiveFile& hive, const std::vector<testsupport::TSyscallRule>& rules) {
    return testsupport::ResultInChild(
        [&] {
            hive.Update([](TRegHive& h) {
                h.CreateKey("Software").SetValue({"Large", REG_BINARY, std::vector<uint8_t>(100 * 1024, 0xAB)});
            });
            return std::string();
        },
        false, rules);
}

}  // namespace

// Where a change is killed, the next one builds on a whole hive: every key
// set before is kept, and the killed change too where it had written all.
TEST(HiveFile, AChangeKilledInPlaceLosesNoKeySetBefore) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    const struct {
        const char* Moment;
        testsupport::TSyscallRule Kill;
        bool Kept;  // the killed change's value
    } kills[] = {
        // The new hive goes into the file in writes of 64 KiB.
        {"once it emptied the file", {SYS_pwrite64, kEndProcess, 3, 0xFFFFFFFF, 64 * 1024}, false},
        {"before its sync", {SYS_fdatasync, kEndProcess}, true},
    };
    for (const auto& kill : kills) {
        SCOPED_TRACE(std::string("killed ") + kill.Moment);
        testsupport::TempDir dir;
        const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
        SetNumber(hive, "One", 1);
        SetNumber(hive, "Two", 2);
        std::filesystem::create_hard_link(dir.File("user.reg"), dir.File("other.reg"));
        ASSERT_EQ(AddLargeValueInChild(hive, {kill.Kill}), "the child was killed");

        SetNumber(hive, "Three", 3);
        EXPECT_TRUE(HasValue(hive, "One"));
        EXPECT_TRUE(HasValue(hive, "Two"));
        EXPECT_TRUE(HasValue(hive, "Three"));
        EXPECT_EQ(HasValue(hive, "Large"), kill.Kept);
        EXPECT_EQ(Names(dir), (std::set<std::string>{"user.reg", "user.reg.lock", "other.reg"}));
    }
}

TEST(HiveFile, AChangeWhoseCopyCannotBePutBackSaysWhereItIs) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
    SetNumber(hive, "One", 1);
    std::filesystem::create_hard_link(dir.File("user.reg"), dir.File("other.reg"));
    const std::string message = AddLargeValueInChild(hive, {{SYS_fdatasync, testsupport::Fail(EIO)}});
    EXPECT_EQ(message.rfind("Cannot write registry file '" + dir.File("user.reg") + "': Input/output error\n"
                            "The previous content is kept in " + dir.File(".user.reg.kavrin-copy-"), 0), 0u)
        << message;
    EXPECT_TRUE(HasValue(hive, "One"));
    EXPECT_FALSE(HasValue(hive, "Large"));
}

TEST(HiveFile, AReadWaitsForAChangeThatHoldsTheFile) {
    testsupport::TempDir dir;
    const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
    SetNumber(hive, "One", 1);
    testsupport::TFileHolder change(dir.File("user.reg"), LOCK_EX);  // as a change in place holds it
    ASSERT_TRUE(change.Held());
    auto read = std::async(std::launch::async, [&] {
        return testsupport::ResultInChild([&] { return std::string(HasValue(hive, "One") ? "read" : "not read"); },
                                          false);
    });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the read did not wait for the change";
    change.Release();
    EXPECT_EQ(read.get(), "read");
}

TEST(HiveFile, AChangeWhileAnotherProgramHoldsTheLockSaysTheFileIsInUse) {
    testsupport::TempDir dir;
    const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
    SetNumber(hive, "One", 1);
    const std::string before = testsupport::ReadAll(dir.File("user.reg"));
    const testsupport::TFileHolder other(dir.File("user.reg.lock"), LOCK_EX);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(testsupport::ResultInChild(
                  [&] {
                      SetNumber(hive, "Two", 2);
                      return std::string();
                  },
                  false),
              "Cannot lock registry file '" + dir.File("user.reg") + "': The file is in use by another program");
    EXPECT_EQ(testsupport::ReadAll(dir.File("user.reg")), before);
}

// Two programs that change one hive through two of its names, each adding
// values of its own: none is lost.
TEST(HiveFile, ChangesThroughTwoNamesOfTheHiveLoseNothing) {
    const struct {
        const char* Shape;
        void (*Make)(const std::string& hive, const std::string& other);
    } names[] = {
        {"hard link", [](const std::string& hive, const std::string& other) { std::filesystem::create_hard_link(hive, other); }},
        {"symbolic link", [](const std::string& hive, const std::string& other) { std::filesystem::create_symlink(hive, other); }},
    };
    constexpr int kRounds = 60;
    for (const auto& shape : names) {
        SCOPED_TRACE(shape.Shape);
        testsupport::TempDir dir;
        const THiveFile first(dir.File("user.reg"), kRoot, 0600, 0700);
        SetNumber(first, "Start", 0);
        shape.Make(dir.File("user.reg"), dir.File("other.reg"));
        const THiveFile second(dir.File("other.reg"), kRoot, 0600, 0700);
        // Both programs are started from this thread: a fork from another
        // thread could copy a lock that this one holds.
        const auto addValues = [](const THiveFile& hive, const std::string& prefix) {
            const pid_t child = fork();
            if (child == 0) {
                try {
                    for (int i = 0; i < kRounds; ++i)
                        SetNumber(hive, prefix + std::to_string(i), uint32_t(i));
                } catch (const Exception&) {
                    _exit(1);
                }
                _exit(0);
            }
            return child;
        };
        const pid_t one = addValues(first, "One");
        const pid_t two = addValues(second, "Two");
        for (const pid_t child : {one, two}) {
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a change failed";
        }
        int lost = 0;
        for (int i = 0; i < kRounds; ++i)
            lost += !HasValue(first, "One" + std::to_string(i)) + !HasValue(first, "Two" + std::to_string(i));
        EXPECT_EQ(lost, 0);
    }
}
