// A file system that makes flock of byte-range locks, as NFS does: an
// exclusive lock only for a handle that may write, a shared one only for a
// handle that may read. Saves, loads and hive changes work there too.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/base/FileIO.h"
#include "platform/base/HiveFile.h"
#include "platform/base/LoadingFile.h"
#include "platform/base/ReplacingFile.h"
#include "tests/base/SaveInChild.h"
#include "tests/support/TempDir.h"

namespace {

std::atomic<bool> ByteRangeLocks{false};

}  // namespace

// Every flock of this program comes here: as the system's, unless a child
// has turned on the byte-range kind.
extern "C" int flock(int handle, int operation) {
    if (ByteRangeLocks) {
        const int access = fcntl(handle, F_GETFL) & O_ACCMODE;
        if (((operation & LOCK_EX) && access == O_RDONLY) || ((operation & LOCK_SH) && access == O_WRONLY)) {
            errno = EBADF;
            return -1;
        }
    }
    return static_cast<int>(syscall(SYS_flock, handle, operation));
}

namespace {

void Save(const std::string& path, const std::string& text) {
    platform::TReplacingFileWriter writer(path);
    writer.Write(text.data(), text.size());
    writer.Commit();
}

std::string Load(const std::string& path) {
    const platform::TLoadingFile file(path);
    std::string text;
    if (file.Handle() < 0 || !platform::ReadAll(file.Handle(), text))
        return "cannot load";
    return text;
}

TEST(ByteRangeLocks, SavesLoadsAndHiveChangesWork) {
    testsupport::TempDir dir;
    const std::string file = dir.File("p.rpr");
    const std::string hive = dir.File("user.reg");
    EXPECT_EQ(testsupport::ResultInChild(
                  [&] {
                      ByteRangeLocks = true;
                      Save(file, "new");
                      Save(file, "replaced");
                      std::filesystem::create_hard_link(file, dir.File("other.rpr"));
                      Save(file, "in place");
                      const platform::THiveFile registry(hive, "HKEY_CURRENT_USER", 0600, 0700);
                      registry.Update([](platform::TRegHive& h) { h.CreateKey("Software"); });
                      registry.Update([](platform::TRegHive& h) { h.CreateKey("Software\\Kavrin"); });
                      return Load(file) + (registry.Read().FindKey("Software\\Kavrin") ? " and the hive" : "");
                  },
                  false),
              "in place and the hive");
}

TEST(ByteRangeLocks, ALoadSettlesAKilledSave) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const std::string file = dir.File("p.rpr");
    const std::string previous(64 * 1024, 'p');
    testsupport::WriteAll(file, previous);
    std::filesystem::create_hard_link(file, dir.File("other.rpr"));
    const std::string cache = dir.File("cache");
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // Killed when it has written 64 KiB of the new content into the file.
    ASSERT_EQ(testsupport::ResultInChild(
                  [&] {
                      Save(file, std::string(256 * 1024, 'n'));
                      return std::string();
                  },
                  false, {{SYS_pwrite64, testsupport::kEndProcess, 3, 0xFFFFFFFF, 64 * 1024}}),
              "the child was killed");
    ASSERT_EQ(testsupport::Listing(dir.Path()).size(), 3u);
    EXPECT_TRUE(testsupport::ResultInChild(
                    [&] {
                        ByteRangeLocks = true;
                        return Load(file);
                    },
                    false) == previous);
    EXPECT_EQ(testsupport::Listing(dir.Path()), (std::set<std::string>{"p.rpr", "other.rpr"})) << "not settled";
}

}  // namespace
