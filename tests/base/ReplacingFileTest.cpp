#include <gtest/gtest.h>

#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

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

std::set<std::string> Names(const testsupport::TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

// A save of the file that is killed while it writes, leaving its new file.
void KilledWhileWriting(const std::string& path) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TReplacingFileWriter writer(path);
        writer.Write("half", 4);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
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

TEST(ReplacingFile, AKilledSavesFileIsRemovedByTheNextSaveWhileALiveOneStays) {
    testsupport::TempDir dir;
    const std::string target = dir.File("project.rpr");
    WriteFile(target, "old");
    TReplacingFileWriter live(target);  // another save of the same file, still writing
    live.Write("live", 4);
    const std::set<std::string> whileLive = Names(dir);
    ASSERT_EQ(whileLive.size(), 2u);
    KilledWhileWriting(target);
    ASSERT_EQ(Names(dir).size(), 3u) << "the killed save left its new file";
    EXPECT_EQ(whileLive.begin()->rfind(".project.rpr.new-", 0), 0u) << *whileLive.begin();

    WriteFile(target, "new");
    EXPECT_EQ(Names(dir), whileLive) << "the leftovers are gone, the live save's file is not";
    EXPECT_EQ(testsupport::ReadAll(target), "new");
    live.Commit();
    EXPECT_EQ(testsupport::ReadAll(target), "live");
    EXPECT_EQ(Names(dir), std::set<std::string>{"project.rpr"});
}

TEST(ReplacingFile, FilesThatOnlyLookLikeLeftoversStay) {
    testsupport::TempDir dir;
    const std::string target = dir.File("unit.pas");
    const std::set<std::string> others = {
        "unit.pas.new-abcdef",     // not hidden
        ".unit.pas.new-abcde",     // one letter short
        ".unit.pas.new-abcdefg",   // one letter long
        ".unit.pas.new-abc.ef",    // not letters and digits only
        ".unit.pas.old-abcdef",    // another infix
        ".other.pas.new-abcdef",   // another file's
        ".unit.pas.new-locked",    // held by a live writer
    };
    for (const std::string& name : others)
        testsupport::WriteAll(dir.File(name), name);
    std::filesystem::create_directory(dir.File(".unit.pas.new-folder"));
    std::filesystem::create_symlink(dir.File("unit.pas.new-abcdef"), dir.File(".unit.pas.new-link00"));
    const int held = open(dir.File(".unit.pas.new-locked").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    testsupport::WriteAll(dir.File(".unit.pas.new-Left09"), "a leftover");

    WriteFile(target, "unit");
    close(held);
    std::set<std::string> expected = others;
    expected.insert({"unit.pas", ".unit.pas.new-folder", ".unit.pas.new-link00"});
    EXPECT_EQ(Names(dir), expected);
}

TEST(ReplacingFile, ADeviceIsWrittenNotReplaced) {
    if (!std::filesystem::exists("/dev/full") || !std::filesystem::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/full here";
    TReplacingFileWriter null("/dev/null");
    null.Write("gone", 4);
    null.Commit();
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    try {
        TReplacingFileWriter full("/dev/full");
        full.Write("x", 1);
        full.Commit();
        ADD_FAILURE() << "a refused write passed for success";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        EXPECT_NE(entry.path().filename().string().rfind(".full.new-", 0), 0u) << "a new file beside the device";
}
