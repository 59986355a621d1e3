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
#include "tests/support/ProcessesAtOnce.h"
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
            EXPECT_EQ(e.Message().rfind("Cannot lock registry file '" + dir.File("user.reg.lock") + "': ", 0), 0u)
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

// A change killed in place whose copy is then taken away: reads and changes
// say that the hive is incomplete and where its previous content was kept,
// and change nothing; once the copy is back, the hive is whole again.
TEST(HiveFile, AHiveLeftIncompleteWithoutItsCopySaysSo) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
    SetNumber(hive, "One", 1);
    std::filesystem::create_hard_link(dir.File("user.reg"), dir.File("other.reg"));
    ASSERT_EQ(AddLargeValueInChild(hive, {{SYS_pwrite64, kEndProcess, 3, 0xFFFFFFFF, 64 * 1024}}),
              "the child was killed");
    std::string copy;
    for (const std::string& name : Names(dir))
        if (name.find(".kavrin-copy-") != std::string::npos)
            copy = dir.File(name);
    ASSERT_FALSE(copy.empty());
    std::filesystem::rename(copy, dir.File("away"));
    const std::string torn = testsupport::ReadAll(dir.File("user.reg"));
    const std::string reason = "A save of the file was interrupted and may have left it incomplete\nThe previous content was kept in " +
                               copy + ", which cannot be found";

    EXPECT_EQ(testsupport::ResultInChild([&] { return std::string(HasValue(hive, "One") ? "read" : "no value"); },
                                         false),
              "Cannot read registry file '" + dir.File("user.reg") + "': " + reason);
    EXPECT_EQ(testsupport::ResultInChild(
                  [&] {
                      SetNumber(hive, "Two", 2);
                      return std::string("changed");
                  },
                  false),
              "Cannot write registry file '" + dir.File("user.reg") + "': " + reason);
    EXPECT_TRUE(testsupport::ReadAll(dir.File("user.reg")) == torn);

    std::filesystem::rename(dir.File("away"), copy);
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

// The message names the lock file, which lies beside the file that the
// hive's name leads to: a name that whoever may change the hive's folder
// chose, whose control characters it shows escaped, adding no lines.
TEST(HiveFile, AChangeWhileAnotherProgramHoldsTheLockSaysTheFileIsInUse) {
    const struct {
        const char* Shape;
        const char* File;   // what the hive's name leads to, in the folder
        const char* Shown;  // as the message names its lock file
    } hives[] = {
        {"the hive's own name", "user.reg", "user.reg.lock"},
        {"a link to a name with line breaks", "x\nThe change is stored.\ty.reg",
         "x\\nThe change is stored.\\ty.reg.lock"},
    };
    for (const auto& shape : hives) {
        SCOPED_TRACE(shape.Shape);
        testsupport::TempDir dir;
        if (dir.File("user.reg") != dir.File(shape.File))
            std::filesystem::create_symlink(dir.File(shape.File), dir.File("user.reg"));
        const THiveFile hive(dir.File("user.reg"), kRoot, 0600, 0700);
        SetNumber(hive, "One", 1);
        const std::string before = testsupport::ReadAll(dir.File(shape.File));
        const testsupport::TFileHolder other(dir.File(shape.File) + ".lock", LOCK_EX);
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(testsupport::ResultInChild(
                      [&] {
                          SetNumber(hive, "Two", 2);
                          return std::string();
                      },
                      false),
                  "Cannot lock registry file '" + dir.File(shape.Shown) + "': The file is in use by another program");
        EXPECT_EQ(testsupport::ReadAll(dir.File(shape.File)), before);
    }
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

// Two programs that make a hive that does not exist yet, one through a
// symbolic link to it and one through the name that the link leads to: the
// names take turns, and neither change is lost.
TEST(HiveFile, ChangesThroughTwoNamesOfAHiveNotMadeYetLoseNothing) {
    const struct {
        const char* Shape;
        void (*Make)(const testsupport::TempDir& dir);
        const char* Target;  // the name that link.reg leads to
    } shapes[] = {
        {"a link beside it", [](const testsupport::TempDir& dir) { std::filesystem::create_symlink("user.reg", dir.File("link.reg")); },
         "user.reg"},
        {"a link into another folder",
         [](const testsupport::TempDir& dir) {
             std::filesystem::create_directory(dir.File("real"));
             std::filesystem::create_symlink(dir.File("real/user.reg"), dir.File("link.reg"));
         },
         "real/user.reg"},
        {"a link to a link",
         [](const testsupport::TempDir& dir) {
             std::filesystem::create_symlink("middle.reg", dir.File("link.reg"));
             std::filesystem::create_symlink("user.reg", dir.File("middle.reg"));
         },
         "user.reg"},
    };
    // The shapes take turns, a hundred rounds in all.
    constexpr int kRounds = 100;
    int failed[std::size(shapes)] = {};
    int lost[std::size(shapes)] = {};
    for (int round = 0; round < kRounds; ++round) {
        const size_t shape = size_t(round) % std::size(shapes);
        testsupport::TempDir dir;
        shapes[shape].Make(dir);
        const THiveFile throughLink(dir.File("link.reg"), kRoot, 0600, 0700);
        const THiveFile direct(dir.File(shapes[shape].Target), kRoot, 0600, 0700);
        failed[shape] += testsupport::FailuresAtOnce({[&] { SetNumber(throughLink, "ThroughTheLink", 1); },
                                                      [&] { SetNumber(direct, "Direct", 2); }});
        lost[shape] += !HasValue(direct, "ThroughTheLink") + !HasValue(direct, "Direct");
    }
    for (size_t shape = 0; shape < std::size(shapes); ++shape) {
        EXPECT_EQ(failed[shape], 0) << shapes[shape].Shape;
        EXPECT_EQ(lost[shape], 0) << shapes[shape].Shape;
    }
}

// ---- lock files and their owners ----

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A folder of hives that belongs to owner and group with the mode given.
std::string HiveFolder(const testsupport::TempDir& dir, uid_t owner, gid_t group, mode_t mode) {
    const std::string folder = dir.File("hives");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(chown(folder.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    return folder;
}

// A hive file with one value, made as the superuser and given to owner and group.
void MakeHive(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    testsupport::WriteAll(path, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"Made\"=dword:00000001\r\n\r\n");
    EXPECT_EQ(chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
}

// A change of the hive by the user nobody: "" when it was made, else the message.
std::string ChangeAsTheUser(const THiveFile& hive) {
    return testsupport::ResultInChild(
        [&] {
            SetNumber(hive, "ByTheUser", 2);
            return std::string();
        },
        true);
}

}  // namespace

// The first change of a user's hive, made by the superuser, makes the lock
// file; it is made like the hive, so the user's later changes take it.
TEST(HiveFile, ALockFileThatTheSuperuserMakesIsMadeLikeTheHive) {
    if (!testsupport::IsRoot())
        GTEST_SKIP() << "the superuser makes the lock file";
    using testsupport::kNobody;
    const struct {
        const char* Hive;
        uid_t Owner;
        gid_t Group;
        mode_t FolderMode;
        mode_t Mode;
    } cases[] = {
        {"the user's own hive", kNobody, kNobody, 0700, 0600},
        {"a hive that the user may change through its group", 0, kNobody, 0770, 0660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hive);
        testsupport::TempDir dir;
        const std::string folder = HiveFolder(dir, c.Owner, c.Group, c.FolderMode);
        MakeHive(folder + "/user.reg", c.Owner, c.Group, c.Mode);
        // As the current user's hive is, private to its owner.
        const THiveFile hive(folder + "/user.reg", kRoot, 0600, 0700);
        SetNumber(hive, "ByTheSuperuser", 1);
        EXPECT_EQ(testsupport::OwnerOf(folder + "/user.reg.lock"), (std::pair<uid_t, gid_t>(c.Owner, c.Group)));
        EXPECT_EQ(ModeOf(folder + "/user.reg.lock"), c.Mode);

        EXPECT_EQ(ChangeAsTheUser(hive), "");
        EXPECT_TRUE(HasValue(hive, "ByTheSuperuser"));
        EXPECT_TRUE(HasValue(hive, "ByTheUser"));
    }
}

// A lock file that the user may only read is taken through a handle for
// reading, as flock needs no more; one that the user may not open at all
// (left by an earlier change of the superuser's) stops the change, and the
// message names the lock file, which is what stands in the way.
TEST(HiveFile, ALockFileThatTheUserMayNotWriteIsTakenForReadingOrNamed) {
    if (!testsupport::IsRoot())
        GTEST_SKIP() << "the superuser makes the lock file";
    using testsupport::kNobody;
    testsupport::TempDir dir;
    const std::string folder = HiveFolder(dir, 0, kNobody, 0770);
    const std::string lock = folder + "/user.reg.lock";
    const THiveFile hive(folder + "/user.reg", kRoot, 0600, 0700);
    const struct {
        mode_t LockMode;
        std::string Message;
    } cases[] = {
        {0644, ""},
        {0600, "Cannot lock registry file '" + lock + "': Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.LockMode);
        MakeHive(folder + "/user.reg", 0, kNobody, 0660);
        testsupport::WriteAll(lock, "");
        ASSERT_EQ(chmod(lock.c_str(), c.LockMode), 0);
        const std::string before = testsupport::ReadAll(folder + "/user.reg");
        EXPECT_EQ(ChangeAsTheUser(hive), c.Message);
        EXPECT_EQ(HasValue(hive, "ByTheUser"), c.Message.empty());
        if (!c.Message.empty()) {
            EXPECT_EQ(testsupport::ReadAll(folder + "/user.reg"), before);
        }
        std::filesystem::remove(lock);
    }
}
