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
#include <cstring>
#include <sys/xattr.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <tuple>
#include <set>

#include "platform/base/Exception.h"
#include "platform/base/FileIO.h"
#include "platform/base/LoadingFile.h"
#include "platform/base/PreviousContent.h"
#include "platform/base/ReplacingFile.h"
#include "tests/base/SaveInChild.h"
#include "tests/support/DiskImage.h"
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

    setenv("XDG_CACHE_HOME", cache.c_str(), 1);  // where the copy of the one that takes its turn goes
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
    // first one then finds it there and takes its turn after it.
    EXPECT_EQ(first.Finish(), "");
    EXPECT_EQ(second.get(), "");
    EXPECT_TRUE(testsupport::ReadAll(target) == (namedFiles ? shorter : longer));
    EXPECT_EQ(testsupport::Listing(dir.Path()), (std::set<std::string>{"cache", fs::path(target).filename().string()}));
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoSavesOfANewFile, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Named" : "Unnamed"); });

// ---- interrupted saves ----

const std::string kPrevious(64 * 1024, 'p');  // the content that must never be lost
const std::string kNew(256 * 1024, 'n');

using testsupport::Fail;
using testsupport::kEndProcess;
using testsupport::TSyscallRule;

// Where a save of kNew over kPrevious is killed, and the version of the
// file that the next load shows.
struct TKill {
    const char* Name;
    rlim_t SizeLimit;  // a write past it ends the save (SIGXFSZ); 0 for none
    std::vector<TSyscallRule> Rules;
    const std::string* Shown;
};

// The new content goes into the file in writes of 64 KiB, from offset 0;
// the previous content (64 KiB) is copied in one.
const TSyscallRule kSecondWriteOfTheFile = {SYS_pwrite64, kEndProcess, 3, 0xFFFFFFFF, 64 * 1024};

const TKill kKills[] = {
    {"while it copies the previous content", kPrevious.size() / 2, {}, &kPrevious},
    {"before it empties the file", 0, {{SYS_ftruncate, kEndProcess, 1, 0xFFFFFFFF, 0}}, &kPrevious},
    {"while it writes the new content", 0, {kSecondWriteOfTheFile}, &kPrevious},
    {"while it syncs the whole new content", 0, {{SYS_fdatasync, kEndProcess}}, &kNew},
    {"before its copy goes", 0, {{SYS_unlink, kEndProcess}, {SYS_unlinkat, kEndProcess}}, &kNew},
};

// In a child about to save: a write past the kill's size limit ends it.
void EndSavesPast(const TKill& kill) {
    if (kill.SizeLimit == 0)
        return;
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{kill.SizeLimit, kill.SizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
}

struct TPlaceCase {
    const char* Name;
    bool InCache;      // the folder may not be written, so the copy goes to the cache folder
    bool NamedFiles;   // the file system has no unnamed files
    bool Attributes;   // the file system keeps user attributes
};

const TPlaceCase kPlaceCases[] = {
    {"Beside", false, false, true},
    {"BesideNamed", false, true, true},
    {"InTheCache", true, false, true},
    {"InTheCacheNamed", true, true, true},
    {"BesideWithoutAttributes", false, true, false},
    {"InTheCacheWithoutAttributes", true, true, false},
};

// What a load reads, as the suite's loads read a file.
std::string LoadText(const std::string& path) {
    const platform::TLoadingFile file(path);
    std::string text;
    if (file.Handle() < 0 || !platform::ReadAll(file.Handle(), text))
        return "cannot load: " + std::string(std::strerror(errno));
    return text;
}

// Saves in place of one file, each in a child as this place's saves run,
// and what they leave beside the file and in the cache folder.
class TSavesInPlace : public ::testing::Test {
protected:
    // Makes the folder and the file, with what makes a save write it in place.
    void SetUpPlace(const TPlaceCase& place, const std::string& folder) {
        FPlace = place;
        FFolder = folder;
        if (!testsupport::SyscallFiltersWork())
            GTEST_SKIP() << "no system call filters for this machine";
        if (FPlace.Attributes && !testsupport::KeepsUserAttributes(FDir.Path()))
            GTEST_SKIP() << "files here carry no user attributes";
        fs::create_directory(FDir.File("cache"));
        fs::create_directories(FFolder);
        chmod(FDir.File("cache").c_str(), 0777);
        testsupport::WriteAll(Target(), kPrevious);
        SetUpTheWay();
    }
    // What makes a save write the file in place.
    void SetUpTheWay() {
        if (FPlace.InCache) {
            if (testsupport::IsRoot())
                chown(Target().c_str(), testsupport::kNobody, testsupport::kNobody);
            chmod(FFolder.c_str(), 0555);
        } else {
            fs::create_hard_link(Target(), FFolder + "/other.rpr");
        }
    }
    void TearDown() override {
        if (!FFolder.empty())
            chmod(FFolder.c_str(), 0755);
    }

    std::string Target() const { return FFolder + "/" + FName; }

    // Runs body in a child as the saves of this place run, under the rules.
    std::string InChild(const std::function<std::string()>& body, std::vector<TSyscallRule> rules = {}) {
        if (FPlace.NamedFiles)
            rules = rules + testsupport::NoUnnamedFiles();
        if (!FPlace.Attributes)
            rules = rules + testsupport::NoUserAttributes();
        return testsupport::ResultInChildWithCache(FDir.File("cache"), body, FPlace.InCache, rules);
    }

    // "" when the save completed, else what it raised, or that it was killed.
    std::string Save(const std::string& text, const TKill* kill = nullptr) {
        const std::string path = Target();
        return InChild(
            [&] {
                if (kill)
                    EndSavesPast(*kill);
                WriteFile(path, text);
                return std::string();
            },
            kill ? kill->Rules : std::vector<TSyscallRule>{});
    }
    // A save that fails on the way: the disk is full once 64 KiB of the
    // file are written.
    std::string FailingSave(const std::string& text) {
        const std::string path = Target();
        return InChild(
            [&] {
                WriteFile(path, text);
                return std::string("saved");
            },
            {{SYS_pwrite64, Fail(ENOSPC), 3, 0xFFFFFFFF, 64 * 1024}});
    }
    std::string Load(std::vector<TSyscallRule> rules = {}) {
        const std::string path = Target();
        return InChild([&] { return LoadText(path); }, rules);
    }

    // Every file of the copy name form, beside the file and in the cache.
    std::map<std::string, std::string> Copies() const {
        std::map<std::string, std::string> copies;
        for (const std::string& folder : {FFolder, FDir.File("cache/kavrin")})
            if (fs::exists(folder))
                for (const auto& entry : fs::directory_iterator(folder))
                    if (entry.path().filename().string().find(".kavrin-copy-") != std::string::npos)
                        copies[entry.path().string()] = testsupport::ReadAll(entry.path().string());
        return copies;
    }
    // Nothing but the file (and its other name) in its folder, nothing in the cache.
    void ExpectNothingLeft() {
        std::set<std::string> expected = {FName};
        if (!FPlace.InCache)
            expected.insert("other.rpr");
        EXPECT_EQ(testsupport::Listing(FFolder), expected);
        if (fs::exists(FDir.File("cache/kavrin"))) {
            EXPECT_TRUE(testsupport::Listing(FDir.File("cache/kavrin")).empty());
        }
    }

    testsupport::TempDir FDir;
    TPlaceCase FPlace{};
    std::string FFolder;          // where the file is
    std::string FName = "p.rpr";  // the name the saves write the file by
};

class InterruptedSavesInPlace : public TSavesInPlace, public ::testing::WithParamInterface<TPlaceCase> {
protected:
    void SetUp() override { SetUpPlace(GetParam(), FDir.File("folder")); }
};

// Wherever a save is killed, the next load shows one whole version, which a
// failing save after it leaves as it is; one save that completes leaves no
// copy behind.
TEST_P(InterruptedSavesInPlace, AreSettledBeforeTheNextLoadOrSave) {
    for (const TKill& kill : kKills) {
        SCOPED_TRACE(std::string("killed ") + kill.Name);
        testsupport::WriteAll(Target(), kPrevious);
        ASSERT_EQ(Save(kNew, &kill), "the child was killed");
        const std::string& shown = *kill.Shown;
        EXPECT_TRUE(Load() == shown) << "the load shows another version";
        EXPECT_TRUE(Load() == shown) << "a second load shows another version";
        EXPECT_NE(FailingSave(std::string(200 * 1024, 'f')), "saved");
        EXPECT_TRUE(testsupport::ReadAll(Target()) == shown) << "the failed save left another version";
        EXPECT_EQ(Save("complete"), "");
        EXPECT_EQ(Load(), "complete");
        ExpectNothingLeft();
    }
}

// A save killed before a second one fails: the failing save settles the
// first one before it takes its own copy, so it puts back that version.
TEST_P(InterruptedSavesInPlace, AFailingSaveAfterAKilledOnePutsBackTheSettledVersion) {
    for (const TKill* kill : {&kKills[2], &kKills[3]}) {
        SCOPED_TRACE(std::string("killed ") + kill->Name);
        testsupport::WriteAll(Target(), kPrevious);
        ASSERT_EQ(Save(kNew, kill), "the child was killed");
        EXPECT_NE(FailingSave(std::string(200 * 1024, 'f')), "saved");
        EXPECT_TRUE(Load() == *kill->Shown);
        EXPECT_EQ(Save("complete"), "");
        ExpectNothingLeft();
    }
}

TEST_P(InterruptedSavesInPlace, ACopyThatCannotBePutBackIsNamedAndStillRead) {
    ASSERT_EQ(Save(kNew, &kKills[2]), "the child was killed");
    ASSERT_EQ(Copies().size(), 1u);
    const std::string copy = Copies().begin()->first;
    // Another save, and a load, cannot write the previous content back
    // into the file: the disk is full.
    const std::vector<TSyscallRule> full = {{SYS_pwrite64, Fail(ENOSPC)}};
    const std::string path = Target();
    EXPECT_EQ(InChild(
                  [&] {
                      WriteFile(path, "never");
                      return std::string();
                  },
                  full),
              "Cannot create file " + path + "\nNo space left on device\nThe previous content is kept in " + copy);
    EXPECT_TRUE(Load(full) == kPrevious) << "the load did not read the previous content where it is kept";
    EXPECT_EQ(Copies(), (std::map<std::string, std::string>{{copy, kPrevious}}));
    EXPECT_TRUE(Load() == kPrevious);
    EXPECT_TRUE(Copies().empty());
}

TEST_P(InterruptedSavesInPlace, ASaveWhosePutBackFailsNamesTheCopyAndTheNextLoadPutsItBack) {
    const std::string path = Target();
    const std::string message = InChild(
        [&] {
            WriteFile(path, kNew);
            return std::string();
        },
        {{SYS_fdatasync, Fail(EIO)}});
    ASSERT_EQ(Copies().size(), 1u);
    EXPECT_EQ(message, "Stream write error\nInput/output error\nThe previous content is kept in " + Copies().begin()->first);
    EXPECT_TRUE(Load() == kPrevious);
    EXPECT_TRUE(Copies().empty());
}

// The places where the file system keeps records: without them, a copy that
// is not there tells of no write.
class InterruptedSavesOfARecordedFile : public InterruptedSavesInPlace {};

INSTANTIATE_TEST_SUITE_P(Places, InterruptedSavesOfARecordedFile, ::testing::ValuesIn(kPlaceCases, kPlaceCases + 4),
                         [](const auto& info) { return std::string(info.param.Name); });

// A copy that is not where the file says (its disk is not there, or its
// user took it away) leaves the write unsettled: the file is not taken for
// a whole one, loads and saves say why and change nothing, and once the copy
// is back, it is put back.
TEST_P(InterruptedSavesOfARecordedFile, AWriteWhoseCopyCannotBeFoundStaysUnsettled) {
    ASSERT_EQ(Save(kNew, &kKills[2]), "the child was killed");
    ASSERT_EQ(Copies().size(), 1u);
    const std::string copy = Copies().begin()->first;
    const std::string away = FDir.File("away");
    fs::rename(copy, away);
    const std::string torn = testsupport::ReadAll(Target());
    const std::string path = Target();

    EXPECT_EQ(InChild([&] {
                  const platform::TLoadingFile file(path);
                  return file.Handle() < 0 ? "missing " + file.MissingCopy() : std::string("loaded");
              }),
              "missing " + copy);
    EXPECT_EQ(InChild(
                  [&] {
                      WriteFile(path, "never");
                      return std::string();
                  }),
              "Cannot create file " + path +
                  "\nA save of the file was interrupted and may have left it incomplete\nThe previous content was kept in " + copy +
                  ", which cannot be found");
    EXPECT_TRUE(testsupport::ReadAll(Target()) == torn) << "the incomplete file was changed";

    fs::rename(away, copy);
    EXPECT_TRUE(Load() == kPrevious);
    EXPECT_TRUE(Copies().empty());
}

// A copy of the file that kept its attributes (cp -a), made while a save of
// the file was unsettled, carries that save's record: it is given the
// previous content from the file's copy, which stays the file's, and the
// file is settled from it in its turn.
TEST_P(InterruptedSavesOfARecordedFile, ACopyOfTheFileMadeMeanwhileIsGivenThePreviousContentToo) {
    ASSERT_EQ(Save(kNew, &kKills[2]), "the child was killed");
    ASSERT_EQ(Copies().size(), 1u);
    const std::string duplicate = FFolder + "/duplicate.rpr";
    ASSERT_TRUE(testsupport::CopyKeepingAttributes(Target(), duplicate));
    const std::string path = Target();
    EXPECT_TRUE(InChild([&] { return LoadText(duplicate); }) == kPrevious) << "the copy shows another version";
    EXPECT_EQ(Copies().size(), 1u) << "the file's copy went with the other file";
    EXPECT_TRUE(Load() == kPrevious);
    EXPECT_TRUE(Copies().empty());
    chmod(FFolder.c_str(), 0755);
    fs::remove(duplicate);
}

TEST_P(InterruptedSavesInPlace, TheCopyOfARemovedFileIsNotTakenForTheCopyOfANewOneOfItsName) {
    ASSERT_EQ(Save(kNew, &kKills[2]), "the child was killed");
    const std::map<std::string, std::string> left = Copies();
    ASSERT_EQ(left.size(), 1u);
    // The user gives up the half-written file and puts another in its place.
    chmod(FFolder.c_str(), 0755);
    fs::remove(Target());
    fs::remove(FFolder + "/other.rpr");
    const std::string fresh(kPrevious.size(), 'f');
    testsupport::WriteAll(Target(), fresh);
    SetUpTheWay();

    EXPECT_TRUE(Load() == fresh) << "another file's copy was put back";
    EXPECT_NE(FailingSave(kNew), "saved");
    EXPECT_TRUE(testsupport::ReadAll(Target()) == fresh) << "another file's copy was put back";
    EXPECT_EQ(Save("complete"), "");
    EXPECT_EQ(Copies(), left) << "the copy of the removed file went with the new file's";
}

INSTANTIATE_TEST_SUITE_P(Places, InterruptedSavesInPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// What a crash may bring along before the next open of a file whose save it
// killed.
enum class TRelocation {
    FolderMoved,       // the user moves the project's folder
    MountedElsewhere,  // the disk comes back under another mount point
    Renumbered,        // a reboot gives the disk another device number
    MovedToAnotherFileSystem,  // which copies the folder: its files are other files
};

const char* NameOf(TRelocation relocation) {
    switch (relocation) {
        case TRelocation::FolderMoved:
            return "FolderMoved";
        case TRelocation::MountedElsewhere:
            return "MountedElsewhere";
        case TRelocation::Renumbered:
            return "Renumbered";
        default:
            return "MovedToAnotherFileSystem";
    }
}

class InterruptedSavesOfARelocatedFile
    : public TSavesInPlace,
      public ::testing::WithParamInterface<std::tuple<TPlaceCase, TRelocation>> {
protected:
    void SetUp() override {
        std::string root = FDir.File("root");
        if (Relocation() != TRelocation::FolderMoved) {
            FDisk = std::make_unique<testsupport::TDiskImage>(FDir.Path());
            if (!FDisk->Ready())
                GTEST_SKIP() << "no loop devices to mount here";
            root = FDisk->Root();
        }
        SetUpPlace(std::get<0>(GetParam()), root + "/folder");
    }
    void TearDown() override {
        TSavesInPlace::TearDown();
        FDisk.reset();
    }
    TRelocation Relocation() const { return std::get<1>(GetParam()); }

    // The file's folder, or its disk, goes elsewhere; FFolder follows.
    bool Relocate() {
        switch (Relocation()) {
            case TRelocation::FolderMoved: {
                const std::string moved = FolderOfFile(FFolder) + (NameOfFolder() == "folder" ? "/moved" : "/folder");
                fs::rename(FFolder, moved);
                FFolder = moved;
                return true;
            }
            case TRelocation::MountedElsewhere:
                if (!FDisk->MountElsewhere())
                    return false;
                break;
            case TRelocation::Renumbered:
                if (!FDisk->Renumber())
                    return false;
                break;
            case TRelocation::MovedToAnotherFileSystem: {
                // As mv does it across file systems: a copy, then the folder goes.
                const bool onDisk = FFolder.rfind(FDisk->Root(), 0) == 0;
                const std::string moved = (onDisk ? FDir.File("root") : FDisk->Root()) + "/folder";
                fs::create_directories(FolderOfFile(moved));
                if (!testsupport::CopyKeepingAttributes(FFolder, moved))
                    return false;
                chmod(FFolder.c_str(), 0755);
                fs::remove_all(FFolder);
                FFolder = moved;
                return true;
            }
        }
        FFolder = FDisk->Root() + "/folder";
        return true;
    }
    std::string NameOfFolder() const { return fs::path(FFolder).filename().string(); }

    std::unique_ptr<testsupport::TDiskImage> FDisk;
};

// Wherever the file is now, its copy is found, put back or dropped as the
// file's content says, and none is left.
TEST_P(InterruptedSavesOfARelocatedFile, IsSettledWhereverTheFileIsNow) {
    for (const TKill& kill : kKills) {
        SCOPED_TRACE(std::string("killed ") + kill.Name);
        testsupport::WriteAll(Target(), kPrevious);
        ASSERT_EQ(Save(kNew, &kill), "the child was killed");
        ASSERT_TRUE(Relocate());
        EXPECT_TRUE(Load() == *kill.Shown) << "the load shows another version";
        EXPECT_TRUE(Copies().empty()) << "a copy was left";
        EXPECT_TRUE(testsupport::ReadAll(Target()) == *kill.Shown) << "the load left another version";
        EXPECT_EQ(Save("complete"), "");
        EXPECT_EQ(Load(), "complete");
        ExpectNothingLeft();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, InterruptedSavesOfARelocatedFile,
    ::testing::Combine(::testing::ValuesIn(kPlaceCases),
                       ::testing::Values(TRelocation::FolderMoved, TRelocation::MountedElsewhere,
                                         TRelocation::Renumbered)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Name) + NameOf(std::get<1>(info.param));
    });

// A move to another file system copies the file, which carries the record
// of the killed save, and its copy beside it along; where the file system
// keeps no records, or the copy stays in the cache folder, nothing leads
// from the new file to the old one's copy.
INSTANTIATE_TEST_SUITE_P(
    Beside, InterruptedSavesOfARelocatedFile,
    ::testing::Combine(::testing::ValuesIn(kPlaceCases, kPlaceCases + 2),
                       ::testing::Values(TRelocation::MovedToAnotherFileSystem)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Name) + NameOf(std::get<1>(info.param));
    });

// A disk copied block for block (a stick imaged for a backup) and mounted
// beside the original: the copied disk's files have the numbers and birth
// times of the original's, and their records lead to the original's copies.
// Each file is settled from the copy beside it, and the original's copy is
// left to the original.
class InterruptedSavesOnACopiedDisk : public TSavesInPlace, public ::testing::WithParamInterface<TPlaceCase> {
protected:
    void SetUp() override {
        FDisk = std::make_unique<testsupport::TDiskImage>(FDir.Path());
        if (!FDisk->Ready())
            GTEST_SKIP() << "no loop devices to mount here";
        SetUpPlace(GetParam(), FDisk->Root() + "/folder");
    }
    void TearDown() override {
        TSavesInPlace::TearDown();
        FCopiedDisk.reset();
        FDisk.reset();
    }

    std::unique_ptr<testsupport::TDiskImage> FDisk;
    std::unique_ptr<testsupport::TDiskImage> FCopiedDisk;
};

TEST_P(InterruptedSavesOnACopiedDisk, AreSettledEachFromItsOwnCopy) {
    ASSERT_EQ(Save(kNew, &kKills[2]), "the child was killed");
    fs::create_directory(FDir.File("copied"));
    FCopiedDisk = std::make_unique<testsupport::TDiskImage>(FDir.File("copied"), *FDisk);
    ASSERT_TRUE(FCopiedDisk->Ready());
    const std::string original = FFolder;
    FFolder = FCopiedDisk->Root() + "/folder";
    EXPECT_TRUE(Load() == kPrevious) << "the copied disk's file shows another version";
    EXPECT_TRUE(Copies().empty()) << "a copy was left on the copied disk";
    FFolder = original;
    EXPECT_TRUE(Load() == kPrevious) << "the original shows another version";
    EXPECT_TRUE(Copies().empty()) << "a copy was left on the original";
}

// The places where the copy lies beside the file, on its disk.
INSTANTIATE_TEST_SUITE_P(Places, InterruptedSavesOnACopiedDisk, ::testing::ValuesIn(kPlaceCases, kPlaceCases + 2),
                         [](const auto& info) { return std::string(info.param.Name); });

// The places where the file has a second name that can be taken away, and
// the file system keeps records.
class InterruptedSavesOfAFileOfTwoNamesHere : public InterruptedSavesInPlace {};

// The copy that a write in place left when it was killed once it had
// committed goes with the file, also when the next save replaces the file
// and is killed once it took the file's place.
TEST_P(InterruptedSavesOfAFileOfTwoNamesHere, TheCopyOfACommittedWriteGoesAlsoWhenTheFileIsReplaced) {
    ASSERT_EQ(Save(kNew, &kKills[4]), "the child was killed");
    ASSERT_EQ(Copies().size(), 1u);
    fs::remove(FFolder + "/other.rpr");  // the next save replaces the file
    const std::vector<TSyscallRule> tookThePlace = {{SYS_fremovexattr, kEndProcess}};
    const std::string path = Target();
    ASSERT_EQ(InChild(
                  [&] {
                      WriteFile(path, "replaced");
                      return std::string();
                  },
                  tookThePlace),
              "the child was killed");
    EXPECT_EQ(Save("complete"), "");
    EXPECT_EQ(testsupport::Listing(FFolder), std::set<std::string>{FName});
}

INSTANTIATE_TEST_SUITE_P(Places, InterruptedSavesOfAFileOfTwoNamesHere, ::testing::ValuesIn(kPlaceCases, kPlaceCases + 2),
                         [](const auto& info) { return std::string(info.param.Name); });

// A file of two names in two folders: a save through a relative name in one
// folder is killed; a load and a save through the other name, from another
// folder, find what it left.
class InterruptedSavesOfAFileOfTwoNames : public ::testing::TestWithParam<bool> {};

TEST_P(InterruptedSavesOfAFileOfTwoNames, AreSettledThroughEitherName) {
    const bool attributes = GetParam();
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    if (attributes && !testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    fs::create_directory(dir.File("a"));
    fs::create_directory(dir.File("b"));
    testsupport::WriteAll(dir.File("a/p.rpr"), kPrevious);
    fs::create_hard_link(dir.File("a/p.rpr"), dir.File("b/q.rpr"));
    const std::string cache = dir.File("cache");
    std::vector<TSyscallRule> rules = attributes ? std::vector<TSyscallRule>{} : testsupport::NoUserAttributes();
    const auto inChild = [&](const std::string& folder, const std::function<std::string()>& body,
                             const std::vector<TSyscallRule>& more) {
        return testsupport::ResultInChildWithCache(
            cache, [&] { return chdir(dir.File(folder).c_str()) == 0 ? body() : std::string("no folder"); }, false,
            rules + more);
    };
    for (const TKill& kill : kKills) {
        SCOPED_TRACE(std::string("killed ") + kill.Name);
        testsupport::WriteAll(dir.File("a/p.rpr"), kPrevious);
        ASSERT_EQ(inChild(
                      "a",
                      [&] {
                          EndSavesPast(kill);
                          WriteFile("p.rpr", kNew);
                          return std::string();
                      },
                      kill.Rules),
                  "the child was killed");
        // The file records its copy by a path that means the same from
        // anywhere; where files carry no records, the copy went where any
        // name finds it.
        EXPECT_TRUE(inChild("b", [] { return LoadText("q.rpr"); }, {}) == *kill.Shown)
            << "the load through the other name showed another version";
        EXPECT_EQ(testsupport::Listing(dir.File("a")), std::set<std::string>{"p.rpr"});
        EXPECT_EQ(inChild("b", [] { WriteFile("q.rpr", "complete"); return std::string(); }, {}), "");
        EXPECT_EQ(inChild("a", [] { return LoadText("p.rpr"); }, {}), "complete");
        EXPECT_EQ(testsupport::Listing(dir.File("a")), std::set<std::string>{"p.rpr"});
        EXPECT_EQ(testsupport::Listing(dir.File("b")), std::set<std::string>{"q.rpr"});
        EXPECT_FALSE(fs::exists(cache + "/kavrin") && !testsupport::Listing(cache + "/kavrin").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Attributes, InterruptedSavesOfAFileOfTwoNames, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Kept" : "None"); });

// Where the file system refuses locks (and has no unnamed files, as FUSE
// ones), a load may meet a save on its way: it reads the whole version where
// it is and writes nothing; the next save settles what a killed one left.
class InterruptedSavesWithoutLocks : public ::testing::TestWithParam<bool> {};

TEST_P(InterruptedSavesWithoutLocks, AreReadAroundByLoadsAndSettledBySaves) {
    const bool attributes = GetParam();
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    if (attributes && !testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    const std::string target = dir.File("p.rpr");
    testsupport::WriteAll(target, kPrevious);
    fs::create_hard_link(target, dir.File("other.rpr"));
    std::vector<TSyscallRule> rules = testsupport::NoLocks() + testsupport::NoUnnamedFiles();
    if (!attributes)
        rules = rules + testsupport::NoUserAttributes();
    const std::string cache = dir.File("cache");
    const auto inChild = [&](const std::function<std::string()>& body, const std::vector<TSyscallRule>& more) {
        return testsupport::ResultInChildWithCache(cache, body, false, rules + more);
    };
    // Killed once the copy was taken: nothing is left that a save could not
    // remove without locks.
    for (const TKill* kill : {&kKills[1], &kKills[2], &kKills[3], &kKills[4]}) {
        SCOPED_TRACE(std::string("killed ") + kill->Name);
        testsupport::WriteAll(target, kPrevious);
        ASSERT_EQ(inChild([&] { WriteFile(target, kNew); return std::string(); }, kill->Rules), "the child was killed");
        const std::string left = testsupport::ReadAll(target);
        EXPECT_TRUE(inChild([&] { return LoadText(target); }, {}) == *kill->Shown) << "the load shows another version";
        EXPECT_TRUE(testsupport::ReadAll(target) == left) << "a load without the lock wrote the file";
        EXPECT_EQ(inChild([&] { WriteFile(target, "complete"); return std::string(); }, {}), "");
        EXPECT_EQ(inChild([&] { return LoadText(target); }, {}), "complete");
        std::set<std::string> listing = testsupport::Listing(dir.Path());
        listing.erase("cache");
        EXPECT_EQ(listing, (std::set<std::string>{"p.rpr", "other.rpr"}));
        EXPECT_FALSE(fs::exists(cache + "/kavrin") && !testsupport::Listing(cache + "/kavrin").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Attributes, InterruptedSavesWithoutLocks, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Kept" : "None"); });

// Another user's save killed once its whole new content was in the file:
// a load that may not open that user's copy shows the new content.
TEST(InterruptedSavesInPlace, ALoadOfAnotherUsersWholeWriteShowsIt) {
    if (!testsupport::SyscallFiltersWork() || !testsupport::IsRoot())
        GTEST_SKIP() << "needs system call filters and another user";
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    chmod(dir.Path().c_str(), 0777);
    const std::string target = dir.File("p.rpr");
    testsupport::WriteAll(target, kPrevious);
    chown(target.c_str(), testsupport::kNobody, testsupport::kNobody);
    fs::create_hard_link(target, dir.File("other.rpr"));
    const std::string cache = dir.File("cache");
    ASSERT_EQ(testsupport::ResultInChildWithCache(
                  cache,
                  [&] {
                      WriteFile(target, kNew);
                      return std::string();
                  },
                  true, {{SYS_fdatasync, kEndProcess}}),
              "the child was killed");
    EXPECT_TRUE(LoadText(target) == kNew);
}

// Where the file system keeps neither user attributes nor birth times, a
// new file that takes the number of a removed one is another file all the
// same: it is never given the removed one's copy.
TEST(InterruptedSavesInPlace, ANewFileOfARemovedOnesNumberIsNotGivenItsCopy) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const std::string target = dir.File("p.rpr");
    testsupport::WriteAll(target, kPrevious);
    fs::create_hard_link(target, dir.File("other.rpr"));
    const std::string cache = dir.File("cache");
    const std::vector<TSyscallRule> unborn = testsupport::NoUserAttributes() + std::vector<TSyscallRule>{
                                                 {SYS_statx, Fail(ENOSYS)}};
    const auto inChild = [&](const std::function<std::string()>& body, const std::vector<TSyscallRule>& more) {
        return testsupport::ResultInChildWithCache(cache, body, false, unborn + more);
    };
    ASSERT_EQ(inChild([&] { WriteFile(target, kNew); return std::string(); }, {kSecondWriteOfTheFile}),
              "the child was killed");
    const auto numberOf = [](const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    };
    const ino_t removed = numberOf(target);
    fs::remove(target);
    fs::remove(dir.File("other.rpr"));
    const std::string fresh = "the user's new text";
    for (int attempt = 0; attempt < 20 && !(fs::exists(target) && numberOf(target) == removed); ++attempt) {
        fs::remove(target);
        testsupport::WriteAll(target, fresh);
    }
    if (numberOf(target) != removed)
        GTEST_SKIP() << "the file system gave the new file another number";
    fs::create_hard_link(target, dir.File("other.rpr"));
    EXPECT_EQ(inChild([&] { return LoadText(target); }, {}), fresh);
    EXPECT_EQ(inChild([&] { WriteFile(target, "complete"); return std::string(); }, {}), "");
    EXPECT_EQ(testsupport::ReadAll(target), "complete");
}

TEST(InterruptedSavesInPlace, CopiesInTheCacheBelongToTheirFileAlone) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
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
    const auto save = [&](const std::string& file, const std::string& text, const std::vector<TSyscallRule>& rules) {
        return testsupport::ResultInChildWithCache(
            cache,
            [&] {
                WriteFile(file, text);
                return std::string();
            },
            true, rules);
    };
    const std::string a = dir.File("a/p.rpr");
    const std::string b = dir.File("b/p.rpr");
    // Killed before it empties a: a's copy stays.
    ASSERT_EQ(save(a, "never", {{SYS_ftruncate, kEndProcess, 1, 0xFFFFFFFF, 0}}), "the child was killed");
    ASSERT_EQ(testsupport::Listing(cache + "/kavrin").size(), 1u);
    const std::set<std::string> aCopy = testsupport::Listing(cache + "/kavrin");

    EXPECT_EQ(save(b, "saved b", {}), "");
    EXPECT_EQ(testsupport::ReadAll(b), "saved b");
    EXPECT_EQ(testsupport::Listing(cache + "/kavrin"), aCopy) << "b's save took a's copy for its own";
    EXPECT_EQ(save(a, "saved a", {}), "");
    EXPECT_EQ(testsupport::ReadAll(a), "saved a");
    EXPECT_TRUE(testsupport::Listing(cache + "/kavrin").empty());
    for (const auto& [file, content] : previous)
        chmod(FolderOfFile(file).c_str(), 0755);
}

// Where the file system keeps no attributes, only the name tells a copy:
// files of the copies' earlier name form are a user's, and stay.
TEST(InterruptedSavesInPlace, AUsersFileNamedLikeACopyIsNeverPutBack) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const std::string target = dir.File("p.rpr");
    testsupport::WriteAll(target, "the user's project");
    fs::create_hard_link(target, dir.File("other.rpr"));
    const std::string lookalike = dir.File(".p.rpr.kavrin-copy-AbCd12");
    testsupport::WriteAll(lookalike, "something else");
    const auto inChild = [&](const std::function<std::string()>& body, const std::vector<TSyscallRule>& more) {
        return testsupport::ResultInChild(body, false, testsupport::NoUserAttributes() + more);
    };
    EXPECT_EQ(inChild([&] { return LoadText(target); }, {}), "the user's project");
    EXPECT_NE(inChild(
                  [&] {
                      WriteFile(target, std::string(200 * 1024, 'f'));
                      return std::string("saved");
                  },
                  {{SYS_pwrite64, Fail(ENOSPC), 3, 0xFFFFFFFF, 64 * 1024}}),
              "saved");
    EXPECT_EQ(testsupport::ReadAll(target), "the user's project");
    EXPECT_EQ(inChild([&] { WriteFile(target, "complete"); return std::string(); }, {}), "");
    EXPECT_EQ(testsupport::ReadAll(lookalike), "something else");
}

// Where the file system gives neither birth times nor file handles, the
// number tells the file only on its device, which its copies' names then
// carry too: a killed save is settled all the same.
TEST(InterruptedSavesInPlace, AreSettledWhereOnlyTheDeviceAndNumberTellTheFile) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const std::string target = dir.File("p.rpr");
    fs::create_directory(dir.File("cache"));
    const std::vector<TSyscallRule> nameless = testsupport::NoUserAttributes() + std::vector<TSyscallRule>{
        {SYS_statx, Fail(ENOSYS)}, {SYS_name_to_handle_at, Fail(EOPNOTSUPP)}};
    const auto inChild = [&](const std::function<std::string()>& body, const std::vector<TSyscallRule>& more) {
        return testsupport::ResultInChildWithCache(dir.File("cache"), body, false, nameless + more);
    };
    testsupport::WriteAll(target, kPrevious);
    fs::create_hard_link(target, dir.File("other.rpr"));
    for (const TKill* kill : {&kKills[2], &kKills[4]}) {
        SCOPED_TRACE(std::string("killed ") + kill->Name);
        testsupport::WriteAll(target, kPrevious);
        ASSERT_EQ(inChild([&] { WriteFile(target, kNew); return std::string(); }, kill->Rules), "the child was killed");
        EXPECT_TRUE(inChild([&] { return LoadText(target); }, {}) == *kill->Shown);
        EXPECT_EQ(inChild([&] { WriteFile(target, "complete"); return std::string(); }, {}), "");
        EXPECT_EQ(testsupport::Listing(dir.Path()), (std::set<std::string>{"cache", "p.rpr", "other.rpr"}));
        EXPECT_FALSE(fs::exists(dir.File("cache/kavrin")) && !testsupport::Listing(dir.File("cache/kavrin")).empty());
    }
}

// A file reached through a link to its folder: the copy that a later save
// cannot put back is named by its full path, as the file's record has it.
TEST(InterruptedSavesInPlace, ACopyThatCannotBePutBackIsNamedByItsFullPathThroughAFolderLink) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    fs::create_directory(dir.File("real"));
    fs::create_directory_symlink(dir.File("real"), dir.File("link"));
    const std::string target = dir.File("link/p.rpr");
    testsupport::WriteAll(target, kPrevious);
    fs::create_hard_link(target, dir.File("real/other.rpr"));
    const auto save = [&](const std::string& text, const std::vector<TSyscallRule>& rules) {
        return testsupport::ResultInChildWithCache(
            dir.File("cache"),
            [&] {
                WriteFile(target, text);
                return std::string();
            },
            false, rules);
    };
    ASSERT_EQ(save(kNew, kKills[2].Rules), "the child was killed");
    std::string copy;
    for (const std::string& name : testsupport::Listing(dir.File("real")))
        if (name.find(".kavrin-copy-") != std::string::npos)
            copy = dir.File("real/" + name);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(save("never", {{SYS_ftruncate, Fail(ENOSPC)}}),
              "Cannot create file " + target + "\nNo space left on device\nThe previous content is kept in " + copy);
}

// Copies named while identities still carried the device: a write that did
// not commit is put back, one whose new content the file holds is committed.
TEST(InterruptedSavesInPlace, CopiesNamedWithTheDeviceAreStillSettled) {
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    const std::string target = dir.File("p.rpr");
    const std::string newContent = "the new content";
    testsupport::WriteAll(dir.File("new"), newContent);
    platform::TContentDigest digest;
    const int newHandle = open(dir.File("new").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(platform::DigestOf(newHandle, digest));
    close(newHandle);
    fs::remove(dir.File("new"));
    for (const std::string& left : {std::string("the new c"), newContent}) {
        SCOPED_TRACE("the file holds " + left);
        testsupport::WriteAll(target, left);
        struct statx st {};
        ASSERT_EQ(statx(AT_FDCWD, target.c_str(), 0, STATX_INO | STATX_BTIME, &st), 0);
        if ((st.stx_mask & STATX_BTIME) == 0)
            GTEST_SKIP() << "files here have no birth time";
        char tag[160];
        std::snprintf(tag, sizeof tag, "%x.%x.%llx.%llx.%x.%llx.%llx", st.stx_dev_major, st.stx_dev_minor,
                      static_cast<unsigned long long>(st.stx_ino), static_cast<unsigned long long>(st.stx_btime.tv_sec),
                      st.stx_btime.tv_nsec, static_cast<unsigned long long>(digest.Size),
                      static_cast<unsigned long long>(digest.Hash));
        const std::string copy = dir.File(".p.rpr.kavrin-copy-" + std::string(tag) + "-Qw3rTy");
        testsupport::WriteAll(copy, "the previous content");
        ASSERT_EQ(setxattr(copy.c_str(), "user.kavrin.writer", "new file", 8, 0), 0);
        ASSERT_EQ(setxattr(target.c_str(), "user.kavrin.copy-at", copy.c_str(), copy.size(), 0), 0);

        EXPECT_EQ(LoadText(target), left == newContent ? newContent : "the previous content");
        EXPECT_EQ(testsupport::Listing(dir.Path()), std::set<std::string>{"p.rpr"});
    }
}

// A write in place that a save of an earlier form left (its copy named
// without a tag, its file recorded in an attribute) is put back too.
TEST(InterruptedSavesInPlace, AWriteThatAnEarlierFormLeftIsPutBack) {
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    const std::string target = dir.File("p.rpr");
    testsupport::WriteAll(target, "half-writ");
    const std::string copy = dir.File(".p.rpr.kavrin-copy-Qw3rTy");
    testsupport::WriteAll(copy, "the previous content");
    struct statx st {};
    ASSERT_EQ(statx(AT_FDCWD, target.c_str(), 0, STATX_INO | STATX_BTIME, &st), 0);
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    char origin[96];
    std::snprintf(origin, sizeof origin, "%x:%x:%llu:%lld.%09u", st.stx_dev_major, st.stx_dev_minor,
                  static_cast<unsigned long long>(st.stx_ino), born ? static_cast<long long>(st.stx_btime.tv_sec) : 0LL,
                  born ? st.stx_btime.tv_nsec : 0u);
    ASSERT_EQ(setxattr(copy.c_str(), "user.kavrin.writer", "new file", 8, 0), 0);
    ASSERT_EQ(setxattr(copy.c_str(), "user.kavrin.copy-of", origin, std::strlen(origin), 0), 0);
    ASSERT_EQ(setxattr(target.c_str(), "user.kavrin.copy-at", copy.c_str(), copy.size(), 0), 0);

    EXPECT_EQ(LoadText(target), "the previous content");
    EXPECT_EQ(testsupport::Listing(dir.Path()), std::set<std::string>{"p.rpr"});
}

}  // namespace
