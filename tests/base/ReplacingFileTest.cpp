#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/base/Exception.h"
#include "platform/base/ReplacingFile.h"
#include "tests/support/TempDir.h"

using platform::TReplacingFileWriter;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

void WriteFile(const std::string& path, const std::string& text) {
    TReplacingFileWriter writer(path);
    writer.Write(text.data(), text.size());
    writer.Commit();
}

}  // namespace

TEST(ReplacingFile, NewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
    testsupport::TempDir dir;
    const mode_t previous = umask(027);
    WriteFile(dir.File("new.txt"), "one");
    umask(previous);
    EXPECT_EQ(ModeOf(dir.File("new.txt")), 0640u);

    chmod(dir.File("new.txt").c_str(), 0604);
    WriteFile(dir.File("new.txt"), "two");
    EXPECT_EQ(ModeOf(dir.File("new.txt")), 0604u);
    EXPECT_EQ(testsupport::ReadAll(dir.File("new.txt")), "two");
}

TEST(ReplacingFile, UncommittedWriteLeavesTheTargetAndNoTemporaryFile) {
    testsupport::TempDir dir;
    WriteFile(dir.File("keep.txt"), "old");
    {
        TReplacingFileWriter writer(dir.File("keep.txt"));
        writer.Write("new", 3);
    }
    EXPECT_EQ(testsupport::ReadAll(dir.File("keep.txt")), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}
