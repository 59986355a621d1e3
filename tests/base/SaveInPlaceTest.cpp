// Saves that write a file in place, behind a copy of its previous content:
// two programs that save one file at once, and saves that are killed at
// each step of their way.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "platform/base/Exception.h"
#include "platform/base/ReplacingFile.h"
#include "tests/base/SaveInChild.h"
#include "tests/support/SyscallFilter.h"
#include "tests/support/TempDir.h"

using platform::TReplacingFileWriter;
namespace fs = std::filesystem;

namespace {

std::string FolderOfFile(const std::string& file) { return fs::path(file).parent_path().string(); }

void WriteFile(const std::string& path, const std::string& text) {
    TReplacingFileWriter writer(path);
    writer.Write(text.data(), text.size());
    writer.Commit();
}

struct TWayCase {
    const char* Name;
    bool HardLink;  // which makes a save write the file in place
};

const TWayCase kWayCases[] = {{"InPlace", true}, {"Replaced", false}};

class TwoSavesOfOneFile : public ::testing::TestWithParam<TWayCase> {};

TEST_P(TwoSavesOfOneFile, TakeTurnsAndLeaveOneSavesWholeContent) {
    testsupport::TempDir dir;
    const std::string target = dir.File("ResStr.pas");
    testsupport::WriteAll(target, "previous");
    if (GetParam().HardLink)
        fs::create_hard_link(target, dir.File("Other.pas"));
    const std::string longer(300000, 'L');
    const std::string shorter = "short";

    testsupport::TSaveOnItsWay first(target, longer);
    ASSERT_TRUE(first.Written());
    auto second = std::async(std::launch::async, [&] {
        return testsupport::SaveInChild([&] { WriteFile(target, shorter); }, false);
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout)
        << "the second save did not wait for the first";
    EXPECT_EQ(first.Finish(), "");
    EXPECT_EQ(second.get(), "");
    EXPECT_EQ(testsupport::ReadAll(target), shorter);
    if (GetParam().HardLink) {
        EXPECT_EQ(testsupport::ReadAll(dir.File("Other.pas")), shorter);
    }
    EXPECT_EQ(testsupport::Listing(dir.Path()).size(), GetParam().HardLink ? 2u : 1u) << "no copy is left";
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoSavesOfOneFile, ::testing::ValuesIn(kWayCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TwoSavesOfOneFile, AFileHeldLongerThanASaveWaitsIsSaidAndKeepsItsContent) {
    testsupport::TempDir dir;
    const std::string target = dir.File("ResStr.pas");
    testsupport::WriteAll(target, "previous");
    fs::create_hard_link(target, dir.File("Other.pas"));
    const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);  // as another program's load holds it
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(testsupport::SaveInChild([&] { WriteFile(target, "new"); }, false),
              "Cannot create file " + target + "\nThe file is in use by another program");
    close(held);
    EXPECT_EQ(testsupport::ReadAll(target), "previous");
    EXPECT_EQ(testsupport::Listing(dir.Path()), (std::set<std::string>{"ResStr.pas", "Other.pas"}));
}

// A file that is not there yet, of a name too long for a hidden file beside
// it: it is made in place, on a file system without unnamed files under
// its own name.
class TwoSavesOfANewFile : public ::testing::TestWithParam<bool> {};

TEST_P(TwoSavesOfANewFile, WhoseNameIsTooLongForAHiddenOneNeverMix) {
    const bool namedFiles = GetParam();
    if (namedFiles && !testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    fs::create_directory(dir.File("cache"));
    const std::string target = dir.File(std::string(245, 'n') + ".pas");
    const std::string cache = dir.File("cache");
    const std::string longer(300000, 'L');
    const std::string shorter = "short";

    testsupport::TSaveOnItsWay first(target, longer, namedFiles);
    ASSERT_TRUE(first.Written());
    auto second = std::async(std::launch::async, [&] {
        return testsupport::SaveInChild(
            [&] {
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                if (namedFiles)
                    testsupport::FilterSyscalls(testsupport::NoUnnamedFiles());
                WriteFile(target, shorter);
            },
            false);
    });
    if (namedFiles) {
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout)
            << "the second save did not wait for the first";
    } else {
        second.wait();  // the first one's file has no name yet
    }
    // Where the first file had no name, the second save made the file; the
    // first one then finds it there and says so.
    EXPECT_EQ(first.Finish(), namedFiles ? "" : "Cannot create file " + target + "\nFile exists");
    EXPECT_EQ(second.get(), "");
    EXPECT_TRUE(testsupport::ReadAll(target) == shorter);
    EXPECT_EQ(testsupport::Listing(dir.Path()), (std::set<std::string>{"cache", fs::path(target).filename().string()}));
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoSavesOfANewFile, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Named" : "Unnamed"); });

// ---- killed saves ----

const std::string kPrevious(64 * 1024, 'p');  // the content that must never be lost
const std::string kNew(256 * 1024, 'n');

// Where a save is killed, as it writes kNew over kPrevious.
struct TKill {
    const char* Name;
    rlim_t SizeLimit;  // a write past it ends the save (SIGXFSZ); 0 for none
    std::vector<testsupport::TSyscallRule> Rules;
};

const TKill kWhileCopying{"while it copies", kPrevious.size() / 2, {}};
const TKill kBeforeEmptying{"before it empties the file", 0,
                            {{SYS_ftruncate, testsupport::kEndProcess, 1, 0xFFFFFFFF, 0}}};
const TKill kWhileWriting{"while it writes", kPrevious.size() * 2, {}};
const TKill kBeforeTheCopyGoes{
    "before the copy goes", 0, {{SYS_unlink, testsupport::kEndProcess}, {SYS_unlinkat, testsupport::kEndProcess}}};

struct TPlaceCase {
    const char* Name;
    bool InCache;    // the folder may not be written, so the copy goes to the cache folder
    bool NamedFiles; // the file system has no unnamed files
};

const TPlaceCase kPlaceCases[] = {
    {"Beside", false, false},
    {"BesideNamed", false, true},
    {"InTheCache", true, false},
    {"InTheCacheNamed", true, true},
};

class KilledSavesInPlace : public ::testing::TestWithParam<TPlaceCase> {
protected:
    void SetUp() override {
        fs::create_directory(FDir.File("cache"));
        fs::create_directory(FDir.File("folder"));
        chmod(FDir.File("cache").c_str(), 0777);
        testsupport::WriteAll(Target(), kPrevious);
        SetUpTheWay();
    }
    // What makes a save write the file in place.
    void SetUpTheWay() {
        if (GetParam().InCache) {
            if (testsupport::IsRoot())
                chown(Target().c_str(), testsupport::kNobody, testsupport::kNobody);
            chmod(FDir.File("folder").c_str(), 0555);
        } else {
            fs::create_hard_link(Target(), FDir.File("folder/other.rpr"));
        }
    }
    void TearDown() override { chmod(FDir.File("folder").c_str(), 0755); }

    std::string Target() const { return FDir.File("folder/" + FName); }

    // How a save of text ended: 0 when it saved, else the signal that ended
    // it (SIGXFSZ or SIGSYS when killed as asked).
    int Save(const std::string& text, const TKill* kill = nullptr) {
        const std::string path = Target();
        const std::string cache = FDir.File("cache");
        const int status = testsupport::StatusOfChild(
            [&] {
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                if (kill && kill->SizeLimit > 0) {
                    std::signal(SIGXFSZ, SIG_DFL);
                    const rlimit limit{kill->SizeLimit, kill->SizeLimit};
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                std::vector<testsupport::TSyscallRule> rules = kill ? kill->Rules : std::vector<testsupport::TSyscallRule>{};
                if (GetParam().NamedFiles)
                    rules = rules + testsupport::NoUnnamedFiles();
                if (!rules.empty() && !testsupport::FilterSyscalls(rules))
                    _exit(2);
                try {
                    WriteFile(path, text);
                } catch (const platform::Exception&) {
                    _exit(3);
                }
            },
            GetParam().InCache);
        return WIFSIGNALED(status) ? WTERMSIG(status) : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }

    // Every file of the copy name form, beside the file and in the cache.
    std::map<std::string, std::string> Copies() const {
        std::map<std::string, std::string> copies;
        for (const std::string& folder : {FDir.File("folder"), FDir.File("cache/kavrin")})
            if (fs::exists(folder))
                for (const auto& entry : fs::directory_iterator(folder))
                    if (entry.path().filename().string().find(".kavrin-copy-") != std::string::npos)
                        copies[entry.path().string()] = testsupport::ReadAll(entry.path().string());
        return copies;
    }

    // Whatever the kill, the previous content is in the file or in a copy,
    // and every copy holds it whole.
    void ExpectThePreviousContentKept(const std::string& after) {
        const std::map<std::string, std::string> copies = Copies();
        EXPECT_TRUE(testsupport::ReadAll(Target()) == kPrevious || !copies.empty()) << "killed " << after;
        for (const auto& [name, content] : copies)
            EXPECT_TRUE(content == kPrevious) << name << " holds " << content.size() << " bytes, killed " << after;
    }

    testsupport::TempDir FDir;
    std::string FName = "p.rpr";  // the name the saves write the file by
};

TEST_P(KilledSavesInPlace, KeepThePreviousContentWholeUntilASaveCompletesAndClearsTheCopies) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    // The second kill while writing meets a file that the first one left
    // half-written: that must not be taken for the previous content.
    for (const TKill* kill : {&kWhileCopying, &kBeforeEmptying, &kWhileWriting, &kWhileWriting, &kBeforeTheCopyGoes}) {
        const int ended = Save(kNew, kill);
        EXPECT_TRUE(ended == SIGXFSZ || ended == SIGSYS) << "not killed " << kill->Name << ": " << ended;
        ExpectThePreviousContentKept(kill->Name);
    }
    EXPECT_EQ(testsupport::ReadAll(Target()), kNew);

    EXPECT_EQ(Save("complete"), 0);
    EXPECT_EQ(testsupport::ReadAll(Target()), "complete");
    EXPECT_TRUE(Copies().empty());
    std::set<std::string> expected = {"p.rpr"};
    if (!GetParam().InCache)
        expected.insert("other.rpr");
    EXPECT_EQ(testsupport::Listing(FDir.File("folder")), expected);
    if (fs::exists(FDir.File("cache/kavrin"))) {
        EXPECT_TRUE(testsupport::Listing(FDir.File("cache/kavrin")).empty());
    }
}

TEST_P(KilledSavesInPlace, ACopyThatCannotBePutBackIsNamedInTheError) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    ASSERT_EQ(Save(kNew, &kWhileWriting), SIGXFSZ);
    ASSERT_EQ(Copies().size(), 1u);
    const std::string copy = Copies().begin()->first;
    // Another save fails on the way, and its write of the previous content
    // back into the file fails too.
    const std::string path = Target();
    const std::string cache = FDir.File("cache");
    const std::string message = testsupport::SaveInChild(
        [&] {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            WriteFile(path, kNew);
        },
        GetParam().InCache, kPrevious.size() / 2);
    EXPECT_EQ(message, "Stream write error\nFile too large\nThe previous content is kept in " + copy);
    EXPECT_EQ(Copies(), (std::map<std::string, std::string>{{copy, kPrevious}}));
}

TEST_P(KilledSavesInPlace, TheCopyOfARemovedFileIsNotTakenForTheCopyOfANewOneOfItsName) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    if (!testsupport::KeepsUserAttributes(FDir.Path()))
        GTEST_SKIP() << "files here carry no attributes to tell the copies of two files apart";
    ASSERT_EQ(Save(kNew, &kWhileWriting), SIGXFSZ);
    const std::map<std::string, std::string> left = Copies();
    ASSERT_EQ(left.size(), 1u);
    // The user gives up the half-written file and puts another in its place.
    chmod(FDir.File("folder").c_str(), 0755);
    fs::remove(Target());
    fs::remove(FDir.File("folder/other.rpr"));
    const std::string fresh(kPrevious.size(), 'f');
    testsupport::WriteAll(Target(), fresh);
    SetUpTheWay();

    const std::string path = Target();
    const std::string cache = FDir.File("cache");
    const std::string failed = testsupport::SaveInChild(
        [&] {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            WriteFile(path, kNew);
        },
        GetParam().InCache, kPrevious.size() + 4096);
    EXPECT_EQ(failed, "Stream write error\nFile too large");
    EXPECT_TRUE(testsupport::ReadAll(Target()) == fresh) << "another file's copy was put back";
    EXPECT_EQ(Save("complete"), 0);
    EXPECT_EQ(Copies(), left) << "the copy of the removed file went with the new file's";
}

// The places where the file has a second hard link.
class KilledSavesOfAFileOfTwoNames : public KilledSavesInPlace {};

TEST_P(KilledSavesOfAFileOfTwoNames, ASaveThroughTheOtherNameFindsTheCopyOfAnInterruptedOne) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    if (!testsupport::KeepsUserAttributes(FDir.Path()))
        GTEST_SKIP() << "files here carry no attributes to record their copies in";
    ASSERT_EQ(Save(kNew, &kWhileWriting), SIGXFSZ);
    FName = "other.rpr";
    ASSERT_EQ(Save(kNew, &kWhileWriting), SIGXFSZ);
    ExpectThePreviousContentKept("through the other name");
    EXPECT_EQ(Copies().size(), 1u);

    const std::string path = Target();
    const std::string cache = FDir.File("cache");
    EXPECT_EQ(testsupport::SaveInChild(
                  [&] {
                      setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                      WriteFile(path, kNew);
                  },
                  false, kPrevious.size() + 4096),
              "Stream write error\nFile too large");
    EXPECT_TRUE(testsupport::ReadAll(Target()) == kPrevious) << "the previous content was not put back";
    EXPECT_EQ(Save("complete"), 0);
    EXPECT_TRUE(Copies().empty());
}

INSTANTIATE_TEST_SUITE_P(Places, KilledSavesInPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Places, KilledSavesOfAFileOfTwoNames, ::testing::ValuesIn(kPlaceCases, kPlaceCases + 2),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(KilledSavesInPlace, CopiesInTheCacheBelongToTheirFileAlone) {
    // Two files of one name in two folders that may not be written.
    testsupport::TempDir dir;
    const std::string cache = dir.File("cache");
    fs::create_directory(cache);
    chmod(cache.c_str(), 0777);
    const std::map<std::string, std::string> previous = {{dir.File("a/p.rpr"), "previous of a"},
                                                         {dir.File("b/p.rpr"), "previous of b"}};
    for (const auto& [file, content] : previous) {
        fs::create_directory(FolderOfFile(file));
        testsupport::WriteAll(file, content);
        if (testsupport::IsRoot())
            chown(file.c_str(), testsupport::kNobody, testsupport::kNobody);
        chmod(FolderOfFile(file).c_str(), 0555);
    }
    const auto save = [&](const std::string& file, const std::string& text, rlim_t limit) {
        return testsupport::StatusOfChild(
            [&] {
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit small{limit, limit};
                setrlimit(RLIMIT_FSIZE, &small);
                WriteFile(file, text);
            },
            true);
    };
    const std::string a = dir.File("a/p.rpr");
    const std::string b = dir.File("b/p.rpr");
    const std::string longer(100, 'x');
    ASSERT_TRUE(WIFSIGNALED(save(a, longer, 20)));  // killed while it writes: a's copy stays
    ASSERT_EQ(testsupport::Listing(cache + "/kavrin").size(), 1u);
    const std::set<std::string> aCopy = testsupport::Listing(cache + "/kavrin");

    EXPECT_TRUE(WIFEXITED(save(b, "saved b", RLIM_INFINITY)));
    EXPECT_EQ(testsupport::ReadAll(b), "saved b");
    EXPECT_EQ(testsupport::Listing(cache + "/kavrin"), aCopy) << "b's save took a's copy for its own";
    EXPECT_TRUE(WIFEXITED(save(a, "saved a", RLIM_INFINITY)));
    EXPECT_EQ(testsupport::ReadAll(a), "saved a");
    EXPECT_TRUE(testsupport::Listing(cache + "/kavrin").empty());
    for (const auto& [file, content] : previous)
        chmod(FolderOfFile(file).c_str(), 0755);
}

}  // namespace
