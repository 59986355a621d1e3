/*
 * Tests the writer that saves a file by building its new content apart and putting it in place
 * only on Commit. The assertions check what can be observed afterwards: the target's content,
 * mode, owner, inode and extended attributes, and which names remain in the folder. Many cases run
 * the save in a child process, some as an unprivileged user, some under a file size limit, and
 * some under system call filters that end the process or make chmod, chown or unnamed-file
 * creation fail. The parent can then inspect a save that stopped at a chosen moment. Parameterized
 * suites take tables of case structs, and a second save after a killed one checks that the
 * leftovers are removed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>

#include "platform/base/Exception.h"
#include "platform/base/ReplacingFile.h"
#include "tests/base/SaveInChild.h"
#include "tests/support/SyscallFilter.h"
#include "tests/support/TempDir.h"

using platform::TReplacingFileWriter;

namespace {

// Returns only the permission, setuid, setgid and sticky bits, so a regular file of st_mode
// 0100644 yields 0644. A failed stat records a failure but still returns 0 from the zeroed struct.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One complete save: construct for the path, write the whole text, commit. A writer destroyed
// without Commit leaves the target as it was.
void WriteFile(const std::string& path, const std::string& text) {
    TReplacingFileWriter writer(path);
    writer.Write(text.data(), text.size());
    writer.Commit();
}

// Lists only the folder's top level, as bare names with hidden ones included. The set lets tests
// compare whole listings regardless of order.
std::set<std::string> Names(const testsupport::TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

// A save of the file that is killed while it writes, on a file system where
// that leaves its new file.
void KilledWhileWriting(const std::string& path) {
    // StatusOfChild yields the raw wait status, so WIFSIGNALED confirms the child ended by the
    // signal rather than by returning.
    const int status = testsupport::StatusOfChild(
        [&] {
            // Installed in the child only, this makes the writer create a named new file in the
            // folder, which the kill then leaves behind.
            testsupport::FilterSyscalls(testsupport::NoUnnamedFiles());
            TReplacingFileWriter writer(path);
            writer.Write("half", 4);
            // SIGKILL cannot be caught, so the writer's destructor never runs and its new file
            // stays.
            raise(SIGKILL);
        },
        false);
    ASSERT_TRUE(WIFSIGNALED(status));
}

}  // namespace

TEST(ReplacingFile, NewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
    testsupport::TempDir dir;
    // umask 027 clears group write and all bits for others, so the expected 0640 is 0666 with
    // those bits removed.
    const mode_t previous = umask(027);
    WriteFile(dir.File("new.txt"), "one");
    // The previous umask is restored right after the save so later tests are unaffected.
    umask(previous);
    EXPECT_EQ(ModeOf(dir.File("new.txt")), 0640u);

    // 0604 cannot come from the umask, so finding it after the second save shows that the mode was
    // carried over from the replaced file rather than recomputed.
    chmod(dir.File("new.txt").c_str(), 0604);
    WriteFile(dir.File("new.txt"), "two");
    EXPECT_EQ(ModeOf(dir.File("new.txt")), 0604u);
    EXPECT_EQ(testsupport::ReadAll(dir.File("new.txt")), "two");
}

TEST(ReplacingFile, UncommittedWriteLeavesTheTargetAndNoTemporaryFile) {
    testsupport::TempDir dir;
    WriteFile(dir.File("keep.txt"), "old");
    {
        // This writer leaves scope without Commit, so its destructor must discard the new content.
        TReplacingFileWriter writer(dir.File("keep.txt"));
        writer.Write("new", 3);
    }
    EXPECT_EQ(testsupport::ReadAll(dir.File("keep.txt")), "old");
    // Counting every entry also catches a hidden leftover; exactly one means only keep.txt is
    // there.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(ReplacingFile, AKilledSavesFileIsRemovedByTheNextSaveWhileALiveOneStays) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    // Saves of a file that does not exist yet have no file to take turns on.
    testsupport::TempDir dir;
    const std::string target = dir.File("project.rpr");
    // A second save of the same target, holding its new file written but not yet committed; the
    // next save's clean-up must leave that file alone.
    testsupport::TSaveOnItsWay live(target, "live", true);  // another save of the same file, still writing
    ASSERT_TRUE(live.Written());
    // The target does not exist yet, so the single name here is the live save's new file.
    const std::set<std::string> whileLive = Names(dir);
    ASSERT_EQ(whileLive.size(), 1u);
    KilledWhileWriting(target);
    // Two names now: the live save's file and the killed save's file, with still no target.
    ASSERT_EQ(Names(dir).size(), 2u) << "the killed save left its new file";
    // rfind with position 0 is a prefix test: a dot, the target's name and the writer's infix.
    EXPECT_EQ(whileLive.begin()->rfind(".project.rpr.kavrin-new-", 0), 0u) << *whileLive.begin();

    // This save must remove the killed save's file while telling it apart from the live one.
    WriteFile(target, "new");
    std::set<std::string> expected = whileLive;
    expected.insert("project.rpr");
    EXPECT_EQ(Names(dir), expected) << "the leftovers are gone, the live save's file is not";
    EXPECT_EQ(testsupport::ReadAll(target), "new");
    // Finish commits the live save; an empty string means success, and its content then replaces
    // the "new" written in between.
    ASSERT_EQ(live.Finish(), "");
    EXPECT_EQ(testsupport::ReadAll(target), "live");
    EXPECT_EQ(Names(dir), std::set<std::string>{"project.rpr"});
}

TEST(ReplacingFile, FilesThatOnlyLookLikeLeftoversStay) {
    testsupport::TempDir dir;
    const std::string target = dir.File("unit.pas");
    // Each name differs from a real leftover in one respect, so the clean-up run by the next save
    // must keep every one of them.
    std::set<std::string> others = {
        "unit.pas.new-abcdef",     // not hidden
        ".unit.pas.new-abcde",     // one letter short
        ".unit.pas.new-abcdefg",   // one letter long
        ".unit.pas.new-abc.ef",    // not letters and digits only
        ".unit.pas.old-abcdef",    // another infix
        ".other.pas.new-abcdef",   // another file's
        ".unit.pas.new-locked",    // held by a live writer
        ".unit.pas.new-backup",    // the user's own, named as anyone may name a file
        ".unit.pas.new-AbC123",
    };
    // Where files can carry it, a file of the writer's name form without its
    // mark is the user's too.
    if (testsupport::KeepsUserAttributes(dir.Path()))
        others.insert(".unit.pas.kavrin-new-AbC123");
    // Each file holds its own name as content.
    for (const std::string& name : others)
        testsupport::WriteAll(dir.File(name), name);
    // A folder and a symbolic link whose names have the leftover form must stay too; the link
    // points at a regular file.
    std::filesystem::create_directory(dir.File(".unit.pas.new-folder"));
    std::filesystem::create_symlink(dir.File("unit.pas.new-abcdef"), dir.File(".unit.pas.new-link00"));
    // An exclusive flock on this file stands for a live writer; it is released only after the
    // save.
    const int held = open(dir.File(".unit.pas.new-locked").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    WriteFile(target, "unit");
    close(held);
    std::set<std::string> expected = others;
    // After the save the folder should hold the other files, the new target, the folder and the
    // link.
    expected.insert({"unit.pas", ".unit.pas.new-folder", ".unit.pas.new-link00"});
    EXPECT_EQ(Names(dir), expected);
}

TEST(ReplacingFile, ADeviceIsWrittenNotReplaced) {
    if (!std::filesystem::exists("/dev/full") || !std::filesystem::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/full here";
    // A device must stay a character device after a save; a replacing save would put a regular
    // file in its place.
    TReplacingFileWriter null("/dev/null");
    null.Write("gone", 4);
    null.Commit();
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // /dev/full refuses every write with ENOSPC, so Write or Commit must throw with that error's
    // text in the message.
    try {
        TReplacingFileWriter full("/dev/full");
        full.Write("x", 1);
        full.Commit();
        ADD_FAILURE() << "a refused write passed for success";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Stream write error\nNo space left on device");
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    // Checks that no new file named after the device appeared beside it in /dev.
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        EXPECT_NE(entry.path().filename().string().rfind(".full.kavrin-new-", 0), 0u) << "a new file beside the device";
}

TEST(ReplacingFile, ANamedPipeThatNobodyReadsIsRefusedInsteadOfWaitedOn) {
    testsupport::TempDir dir;
    const std::string pipe = dir.File("unit.pas");
    // A FIFO with no reader: the expected message carries ENXIO's text, which a non-blocking open
    // for writing of such a FIFO gives, rather than an open that waits.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    try {
        TReplacingFileWriter writer(pipe);
        ADD_FAILURE() << "a pipe without a reader was opened";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + pipe + "\nNo such device or address");
    }
    // The pipe stays a pipe and nothing new appears beside it.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(Names(dir), std::set<std::string>{"unit.pas"});
}

namespace {

const std::string kOld = "old content";
const std::string kNew = "new content";
// 245 bytes plus the four of ".rpr" make 249, so a leading dot and a suffix push a hidden name
// beside it past the common 255-byte name limit.
const std::string kLongName = std::string(245, 'n') + ".rpr";  // 249 bytes

// A file shape whose save must change the content and nothing else.
struct TKeptCase {
    const char* Name;
    bool NeedsRoot;  // to make files of other owners
    bool AsNobody;   // saved by a user without privileges
    // Makes the files; the name to save, within the folder.
    std::string (*Prepare)(const testsupport::TempDir& dir);
    const char* Target;  // the file that gets the content
    // What must hold after the save, which left content in the target.
    void (*Check)(const testsupport::TempDir& dir, const std::string& content);
};

// An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
// failed chown.
void Own(const std::string& path, uid_t owner, gid_t group) { ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path; }

void ExpectOwner1234And2345(const testsupport::TempDir& dir, const std::string&) {
    EXPECT_EQ(testsupport::OwnerOf(dir.File("project.rpr")), (std::pair<uid_t, gid_t>(1234, 2345)));
}

const TKeptCase kKeptCases[] = {
    {"OwnerAndGroup", true, false,
     [](const testsupport::TempDir& dir) {
         testsupport::WriteAll(dir.File("project.rpr"), kOld);
         // Only root can give a file owner 1234 and group 2345; the check expects both unchanged
         // after the save.
         Own(dir.File("project.rpr"), 1234, 2345);
         return std::string("project.rpr");
     },
     "project.rpr", ExpectOwner1234And2345},
    {"OwnerThatTheUserCannotGive", true, true,
     [](const testsupport::TempDir& dir) {
         // As nobody the user can write the file (0666) and the folder (0777) but cannot hand a
         // new file to owner 1234, so a replacing save would lose the owner.
         testsupport::WriteAll(dir.File("project.rpr"), kOld);
         Own(dir.File("project.rpr"), 1234, 2345);
         chmod(dir.File("project.rpr").c_str(), 0666);
         chmod(dir.Path().c_str(), 0777);
         return std::string("project.rpr");
     },
     "project.rpr", ExpectOwner1234And2345},
    {"FileThatItsUserMayOnlyWrite", true, true,
     [](const testsupport::TempDir& dir) {
         // The owner, nobody, may write this file but not read it; the check expects mode 0200
         // after the save.
         testsupport::WriteAll(dir.File("project.rpr"), kOld);
         Own(dir.File("project.rpr"), testsupport::kNobody, testsupport::kNobody);
         chmod(dir.File("project.rpr").c_str(), 0200);
         chmod(dir.Path().c_str(), 0777);
         return std::string("project.rpr");
     },
     "project.rpr",
     [](const testsupport::TempDir& dir, const std::string&) { EXPECT_EQ(ModeOf(dir.File("project.rpr")), 0200u); }},
    {"HardLink", false, false,
     [](const testsupport::TempDir& dir) {
         testsupport::WriteAll(dir.File("project.rpr"), kOld);
         // A second name for the same inode; a save by rename would leave other.rpr with the old
         // content and a link count of 1, which the check catches.
         std::filesystem::create_hard_link(dir.File("project.rpr"), dir.File("other.rpr"));
         return std::string("project.rpr");
     },
     "project.rpr",
     [](const testsupport::TempDir& dir, const std::string& content) {
         EXPECT_EQ(testsupport::ReadAll(dir.File("other.rpr")), content);
         EXPECT_EQ(std::filesystem::hard_link_count(dir.File("project.rpr")), 2u);
     }},
    {"LinkToAFileNotMadeYet", false, false,
     [](const testsupport::TempDir& dir) {
         std::filesystem::create_directory(dir.File("real"));
         // A dangling relative link: the save must create real/project.rpr through it and leave
         // the link in place.
         std::filesystem::create_symlink("real/project.rpr", dir.File("link.rpr"));
         return std::string("link.rpr");
     },
     "real/project.rpr",
     [](const testsupport::TempDir& dir, const std::string&) {
         EXPECT_EQ(std::filesystem::read_symlink(dir.File("link.rpr")), "real/project.rpr");
     }},
    {"ChainOfRelativeLinks", false, false,
     [](const testsupport::TempDir& dir) {
         std::filesystem::create_directory(dir.File("a"));
         std::filesystem::create_directory(dir.File("b"));
         testsupport::WriteAll(dir.File("b/project.rpr"), kOld);
         // a/link.rpr points to b/next.rpr relative to a, which points to project.rpr relative to
         // b, so each link resolves from its own folder.
         std::filesystem::create_symlink("../b/next.rpr", dir.File("a/link.rpr"));
         std::filesystem::create_symlink("project.rpr", dir.File("b/next.rpr"));
         return std::string("a/link.rpr");
     },
     "b/project.rpr",
     [](const testsupport::TempDir& dir, const std::string&) {
         EXPECT_TRUE(std::filesystem::is_symlink(dir.File("a/link.rpr")));
         EXPECT_TRUE(std::filesystem::is_symlink(dir.File("b/next.rpr")));
     }},
    {"NameTooLongForAHiddenFileBesideIt", false, false,
     [](const testsupport::TempDir& dir) {
         testsupport::WriteAll(dir.File(kLongName), kOld);
         return kLongName;
     },
     kLongName.c_str(), [](const testsupport::TempDir&, const std::string&) {}},
    {"NewFileOfANameTooLongForAHiddenFile", false, false,
     [](const testsupport::TempDir&) { return kLongName; }, kLongName.c_str(),
     [](const testsupport::TempDir&, const std::string&) {}},
    {"FolderThatTheUserCannotWrite", false, true,
     [](const testsupport::TempDir& dir) {
         // 0555 forbids creating files in locked, so nothing can be made beside the target. Under
         // root the file goes to nobody, the user the save runs as, so that user can still write
         // it.
         std::filesystem::create_directory(dir.File("locked"));
         testsupport::WriteAll(dir.File("locked/project.rpr"), kOld);
         if (testsupport::IsRoot())
             Own(dir.File("locked/project.rpr"), testsupport::kNobody, testsupport::kNobody);
         chmod(dir.File("locked").c_str(), 0555);
         return std::string("locked/project.rpr");
     },
     "locked/project.rpr", [](const testsupport::TempDir&, const std::string&) {}},
};

class ReplacingFileKeeps : public ::testing::TestWithParam<TKeptCase> {
protected:
    void SetUp() override {
        // Cases that chown to other owners are skipped unless the tests run as root.
        if (GetParam().NeedsRoot && !testsupport::IsRoot())
            GTEST_SKIP() << "only root can make files of other owners";
        // Where a copy of the previous content goes when it cannot go beside the file.
        std::filesystem::create_directory(FDir.File("cache"));
        // 0777 lets a save running as nobody put its copy here.
        chmod(FDir.File("cache").c_str(), 0777);
        FName = GetParam().Prepare(FDir);
        // Taken after Prepare, so a test can require that the save adds nothing but the target.
        FBefore = testsupport::FilesBelow(FDir.Path());
    }
    void TearDown() override {
        // Restores 0755 on every real folder, including those made 0555, so TempDir can remove
        // their contents. Links to folders are skipped so chmod is not applied through them.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir.Path()))
            if (entry.is_directory() && !entry.is_symlink())
                chmod(entry.path().c_str(), 0755);
    }

    // The message of the save in a child process ("" when it saved).
    std::string Save(const std::string& text, std::optional<rlim_t> limit = std::nullopt) {
        const std::string path = FDir.File(FName);
        const std::string cache = FDir.File("cache");
        return testsupport::SaveInChild(
            [&] {
                // Set in the child only, so any copy kept in the cache lands inside the folder,
                // where FilesBelow sees it.
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                WriteFile(path, text);
            },
            GetParam().AsNobody, limit);
    }
    // Absolute path of the file that should receive the content after links are followed.
    std::string Target() const { return FDir.File(GetParam().Target); }

    testsupport::TempDir FDir;
    std::string FName;
    std::set<std::string> FBefore;  // every file but folders, before the save
};

TEST_P(ReplacingFileKeeps, WhatTheFileHasWhenItSaves) {
    EXPECT_EQ(Save(kNew), "");
    EXPECT_EQ(testsupport::ReadAll(Target()), kNew);
    // The snapshot plus the target, which the cases that start without a file add.
    std::set<std::string> expected = FBefore;
    expected.insert(GetParam().Target);
    EXPECT_EQ(testsupport::FilesBelow(FDir.Path()), expected) << "nothing else is left, beside it or in the cache";
    GetParam().Check(FDir, kNew);
}

TEST_P(ReplacingFileKeeps, ThePreviousContentWhenAWriteFails) {
    const bool existed = std::filesystem::exists(Target());
    // 8192 bytes against a 4096-byte limit: the write past the limit fails with EFBIG, whose text
    // is "File too large".
    EXPECT_EQ(Save(std::string(8192, 'x'), 4096), "Stream write error\nFile too large");
    // A target that did not exist must still not exist, so a failed save removes what it created.
    EXPECT_EQ(std::filesystem::exists(Target()), existed);
    if (existed) {
        EXPECT_EQ(testsupport::ReadAll(Target()), kOld);
    }
    EXPECT_EQ(testsupport::FilesBelow(FDir.Path()), FBefore);
    GetParam().Check(FDir, kOld);
}

// Each case's Name becomes the test's suffix; gtest requires these to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, ReplacingFileKeeps, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// The attribute the writer puts on its new files; a saved file must not carry it.
constexpr char kMarkName[] = "user.kavrin.writer";
constexpr char kCommentName[] = "user.comment";
constexpr char kComment[] = "reviewed";

// The attribute's value; empty when the file has none.
std::string AttributeOf(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<size_t>(size));
}

// Same inode before and after means the save wrote in place; a new inode means a new file was
// renamed over the target.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// An access list that lets user 1234 read the file too, in the form the
// system keeps it in the attribute.
std::string ReadableBy1234() {
    struct Entry {
        uint16_t Tag;
        uint16_t Permissions;
        uint32_t Id;
    };
    constexpr uint32_t kVersion = 2;
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, kNoId}, {0x02, 4, 1234}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 4, kNoId}};
    std::string list(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
    list.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return list;
}

// An attribute that the file carries besides the user's comment.
struct TExtraAttribute {
    const char* Name;
    std::string (*Value)();
};

const TExtraAttribute kAccessList = {"system.posix_acl_access", ReadableBy1234};
// Only a privileged process may give a file a security attribute, though anyone may read it.
const TExtraAttribute kSecurityLabel = {"security.kavrin-test", [] { return std::string("label"); }};

struct TAttributeCase {
    const char* Name;
    bool HardLink;         // which makes the save write in place
    bool AsNobody;         // saved by a user without privileges, owning the file
    bool WrittenInPlace;   // the way the save must take
    const TExtraAttribute* Extra;
};

// Nobody cannot give a new file the security label, so that case must be written in place even
// without a hard link.
const TAttributeCase kAttributeCases[] = {
    {"Replaced", false, false, false, nullptr},
    {"ReplacedWithAnAccessList", false, false, false, &kAccessList},
    {"WrittenInPlace", true, false, true, nullptr},
    {"WrittenInPlaceWithAnAccessList", true, false, true, &kAccessList},
    {"AttributeTheUserCannotGive", false, true, true, &kSecurityLabel},
};

class ReplacingFileAttributes : public ::testing::TestWithParam<TAttributeCase> {};

TEST_P(ReplacingFileAttributes, StayAndTheWritersMarkGoes) {
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    const TAttributeCase& shape = GetParam();
    if (shape.AsNobody && !testsupport::IsRoot())
        GTEST_SKIP() << "only root can make a file carry what its owner cannot give";
    const std::string target = dir.File("project.rpr");
    testsupport::WriteAll(target, kOld);
    // sizeof kComment - 1 drops the terminating NUL, so the stored value is exactly the eight
    // letters.
    ASSERT_EQ(setxattr(target.c_str(), kCommentName, kComment, sizeof kComment - 1, 0), 0);
    // Value() is called twice and builds the same bytes each time. A file system that refuses the
    // attribute skips the case rather than failing it.
    if (shape.Extra && setxattr(target.c_str(), shape.Extra->Name, shape.Extra->Value().data(),
                                shape.Extra->Value().size(), 0) != 0)
        GTEST_SKIP() << "files here cannot carry " << shape.Extra->Name;
    if (shape.HardLink)
        std::filesystem::create_hard_link(target, dir.File("other.rpr"));
    // Nobody gets the file so the unprivileged child owns it, and the folder is opened to all so
    // the child may create files beside the target.
    if (shape.AsNobody) {
        Own(target, testsupport::kNobody, testsupport::kNobody);
        chmod(dir.Path().c_str(), 0777);
    }
    const std::set<std::string> names = Names(dir);
    const ino_t before = InodeOf(target);

    EXPECT_EQ(testsupport::SaveInChild([&] { WriteFile(target, kNew); }, shape.AsNobody), "");
    EXPECT_EQ(testsupport::ReadAll(target), kNew);
    // The observed way, in place or replaced, must match the case's expected way.
    EXPECT_EQ(InodeOf(target) == before, shape.WrittenInPlace) << "the save took the other way";
    EXPECT_EQ(AttributeOf(target, kCommentName), kComment);
    if (shape.Extra) {
        EXPECT_EQ(AttributeOf(target, shape.Extra->Name), shape.Extra->Value());
    }
    // The writer's mark must not remain on the saved file, whichever way the save took.
    EXPECT_EQ(AttributeOf(target, kMarkName), "");
    EXPECT_EQ(Names(dir), names);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReplacingFileAttributes, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

TEST(ReplacingFile, AUmaskThatTakesTheOwnersWriteBitStillSavesAndMarks) {
    // A user's file made under umask 0222 has no write bit, not even its
    // owner's, and its attributes can then be set or removed only around a
    // moment's change of mode (root would not notice, so the save runs as
    // nobody where the tests run as root).
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    // The save below runs as nobody, so the folder must be writable by all.
    chmod(dir.Path().c_str(), 0777);
    const std::string target = dir.File("unit.pas");
    const std::string saved = testsupport::SaveInChild(
        [&] {
            // umask 0222 clears every write bit, so the saved file ends as 0444, as checked below.
            umask(0222);
            WriteFile(target, kNew);
            // A writer on its way (the saved file is write-protected now, so
            // another one): its file must carry the mark, or no later save
            // could remove it if the writer were killed.
            TReplacingFileWriter writing(dir.File("other.pas"));
            writing.Write("half", 4);
            // Every entry but the target, here only the unfinished writer's new file, must carry
            // the mark. getxattr with a null buffer and size 0 only asks for the value's size.
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
                const std::string name = entry.path().string();
                // Throwing turns the failure into the child's message, which the parent expects to
                // be empty.
                if (name != target && getxattr(name.c_str(), "user.kavrin.writer", nullptr, 0) < 0)
                    throw platform::Exception("a new file without the mark: " + name);
            }
        },
        true);
    EXPECT_EQ(saved, "");
    EXPECT_EQ(testsupport::ReadAll(target), kNew);
    EXPECT_EQ(ModeOf(target), 0444u);
    EXPECT_EQ(getxattr(target.c_str(), "user.kavrin.writer", nullptr, 0), -1) << "the saved file keeps the mark";
    // The unfinished writer was destroyed without Commit when the child's function returned, so
    // its file is gone as well.
    EXPECT_EQ(Names(dir), std::set<std::string>{"unit.pas"});
}

namespace {

// ---- moments at which a save is killed, and file systems that refuse ----

struct TKilledMoment {
    const char* Name;
    bool NamedFiles;  // on a file system without unnamed files
    bool NeedsMarks;  // the moment exists only where files carry the mark
    std::vector<testsupport::TSyscallRule> Rules;
};

// All three rename calls end the process, so the save dies just before its new file takes the
// target's name, whichever call is used.
const std::vector<testsupport::TSyscallRule> kEndAtRename = {
    {SYS_rename, testsupport::kEndProcess},
    {SYS_renameat, testsupport::kEndProcess},
    {SYS_renameat2, testsupport::kEndProcess},
};

// Each moment is one filter rule set; the named variants also forbid unnamed files, so the new
// file has a name in the folder when the save dies.
const TKilledMoment kKilledMoments[] = {
    {"BeforeTheNewFileIsMarked", false, true, {{SYS_fsetxattr, testsupport::kEndProcess}}},
    {"BeforeTheNewFileTakesItsPlace", false, false, kEndAtRename},
    {"BeforeTheNamedNewFileTakesItsPlace", true, false, kEndAtRename},
    {"BeforeTheNamedNewFileIsMarked", true, true, {{SYS_fsetxattr, testsupport::kEndProcess}}},
};

class ReplacingFileKilled : public ::testing::TestWithParam<TKilledMoment> {};

TEST_P(ReplacingFileKilled, LeavesNothingThatTheNextSaveDoesNotRemove) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    if (GetParam().NeedsMarks && !testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    const std::string target = dir.File("unit.pas");
    WriteFile(target, kOld);
    const int status = testsupport::StatusOfChild(
        [&] {
            // A copy of the case's rules, extended for named-file cases with the helpers' +
            // operator.
            std::vector<testsupport::TSyscallRule> rules = GetParam().Rules;
            if (GetParam().NamedFiles)
                rules = rules + testsupport::NoUnnamedFiles();
            // The save runs only when the filter is installed; otherwise the child exits normally
            // and the status assertion below fails.
            if (testsupport::FilterSyscalls(rules))
                WriteFile(target, kNew);
        },
        false);
    // A rule that ends the process shows up as death by SIGSYS.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "the save was not killed: " << status;
    EXPECT_EQ(testsupport::ReadAll(target), kOld);

    // This save must finish and remove whatever the killed one left, leaving only the target.
    WriteFile(target, "next");
    EXPECT_EQ(testsupport::ReadAll(target), "next");
    EXPECT_EQ(Names(dir), std::set<std::string>{"unit.pas"});
}

INSTANTIATE_TEST_SUITE_P(Moments, ReplacingFileKilled, ::testing::ValuesIn(kKilledMoments),
                         [](const auto& info) { return std::string(info.param.Name); });

// The new file of a file that its user may only write (mode 0200) has that
// mode while it is written: the clean-up must still tell it for a leftover.
TEST(ReplacingFileKilled, TheNamedNewFileOfAWriteOnlyFileIsRemovedByTheNextSave) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    if (!testsupport::KeepsUserAttributes(dir.Path()))
        GTEST_SKIP() << "files here carry no user attributes";
    chmod(dir.Path().c_str(), 0777);
    const std::string target = dir.File("unit.pas");
    // Runs the save as nobody under the given rules plus NoUnnamedFiles, so any new file has a
    // name in the folder.
    const auto save = [&](const std::vector<testsupport::TSyscallRule>& rules) {
        return testsupport::ResultInChild(
            [&] {
                WriteFile(target, kNew);
                return std::string();
            },
            true, rules + testsupport::NoUnnamedFiles());
    };
    // The first save and the chmod both run as nobody, so nobody owns the target and may only
    // write it.
    EXPECT_EQ(testsupport::ResultInChild(
                  [&] {
                      WriteFile(target, kOld);
                      return std::string(chmod(target.c_str(), 0200) == 0 ? "" : "no mode");
                  },
                  true),
              "");
    // ResultInChild reports this text when the rename rule ends the save, leaving its named new
    // file as the second name.
    ASSERT_EQ(save(kEndAtRename), "the child was killed");
    ASSERT_EQ(Names(dir).size(), 2u);
    // With no extra rules, this save must recognise the 0200 leftover and remove it.
    EXPECT_EQ(save({}), "");
    EXPECT_EQ(Names(dir), std::set<std::string>{"unit.pas"});
}

// A file system that cannot change a file's mode or owner (FAT through FUSE).
struct TFixedModeCase {
    const char* Name;
    bool NamedFiles;
    mode_t Mode;    // the file's, before and after
    bool Replaced;  // else written in place
};

// With chmod failing, the expectations require a 0600 target to be replaced and a 0644 one written
// in place, under umask 022 in the child.
const TFixedModeCase kFixedModeCases[] = {
    {"ModeThatTheNewFileHas", false, 0600, true},
    {"ModeThatTheNamedNewFileHas", true, 0600, true},
    {"ModeThatTheNewFileLacks", false, 0644, false},
};

class ReplacingFileWithFixedModes : public ::testing::TestWithParam<TFixedModeCase> {};

TEST_P(ReplacingFileWithFixedModes, ReplaceAFileWhoseModeAndOwnerTheNewFileHasAlready) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const std::string target = dir.File("p.rpr");
    testsupport::WriteAll(target, kOld);
    chmod(target.c_str(), GetParam().Mode);
    const ino_t before = InodeOf(target);
    const std::string saved = testsupport::SaveInChild(
        [&] {
            umask(022);
            // Every mode and owner call fails with ENOSYS, as on a file system that has neither.
            std::vector<testsupport::TSyscallRule> rules = {
                {SYS_fchmod, testsupport::Fail(ENOSYS)},   {SYS_fchmodat, testsupport::Fail(ENOSYS)},
                {SYS_chmod, testsupport::Fail(ENOSYS)},    {SYS_fchown, testsupport::Fail(ENOSYS)},
                {SYS_fchownat, testsupport::Fail(ENOSYS)}, {SYS_chown, testsupport::Fail(ENOSYS)},
            };
            if (GetParam().NamedFiles)
                rules = rules + testsupport::NoUnnamedFiles();
            // Without the filter the case would test nothing, so the child reports a message and
            // the empty-message check fails.
            if (!testsupport::FilterSyscalls(rules))
                throw platform::Exception("no filter");
            WriteFile(target, kNew);
        },
        false);
    EXPECT_EQ(saved, "");
    EXPECT_EQ(testsupport::ReadAll(target), kNew);
    EXPECT_EQ(ModeOf(target), GetParam().Mode);
    // A new inode means the new file was renamed over the target; the same inode means it was
    // written in place.
    EXPECT_EQ(InodeOf(target) != before, GetParam().Replaced) << "the save took the other way";
    EXPECT_EQ(Names(dir), std::set<std::string>{"p.rpr"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacingFileWithFixedModes, ::testing::ValuesIn(kFixedModeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

TEST(ReplacingFile, ANewFileOnAFileSystemWithoutModesIsNeverSeenHalfWritten) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    // The same checks run once with unnamed files allowed and once with them forbidden.
    for (const bool namedFiles : {false, true}) {
        testsupport::TempDir dir;
        const std::string target = dir.File("p.rpr");
        const auto save = [&](size_t size, bool killed) {
            return testsupport::StatusOfChild(
                [&] {
                    std::vector<testsupport::TSyscallRule> rules = {{SYS_fchmod, testsupport::Fail(ENOSYS)},
                                                                    {SYS_fchmodat, testsupport::Fail(ENOSYS)}};
                    if (namedFiles)
                        rules = rules + testsupport::NoUnnamedFiles();
                    if (killed) {
                        // SIGXFSZ is reset to its default action, so exceeding the limit kills the
                        // child instead of only failing the write.
                        std::signal(SIGXFSZ, SIG_DFL);
                        // Soft and hard limits of 4096 bytes, so the 8192-byte save is killed
                        // halfway.
                        const rlimit limit{4096, 4096};
                        setrlimit(RLIMIT_FSIZE, &limit);
                    }
                    if (testsupport::FilterSyscalls(rules))
                        WriteFile(target, std::string(size, 'x'));
                },
                false);
        };
        const int killed = save(8192, true);
        EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGXFSZ) << killed;
        // The target did not exist before, so any file under its name here would be a half-written
        // one.
        EXPECT_FALSE(std::filesystem::exists(target)) << "a half-written file, named files: " << namedFiles;
        const int saved = save(100, false);
        // A normal exit with status 0 means the save completed.
        EXPECT_TRUE(WIFEXITED(saved) && WEXITSTATUS(saved) == 0) << saved;
        EXPECT_EQ(testsupport::ReadAll(target), std::string(100, 'x'));
        EXPECT_EQ(Names(dir), std::set<std::string>{"p.rpr"});
    }
}

TEST(ReplacingFile, ASaveThatCannotCreateTheFileSaysWhy) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("locked"));
    chmod(dir.File("locked").c_str(), 0555);
    const std::string target = dir.File("locked/unit.pas");
    // Running as nobody makes the 0555 folder binding even when the tests run as root.
    EXPECT_EQ(testsupport::SaveInChild([&] { WriteFile(target, kNew); }, true),
              "Cannot create file " + target + "\nPermission denied");
    // Write access is restored so TempDir can remove the folder.
    chmod(dir.File("locked").c_str(), 0755);
}

// Where a copy is kept comes from the file's record, which another program
// that may write the file can set: the messages that name the copy show its
// path on the line they give it.
TEST(ReplacingFile, MessagesThatNameACopyHoldNoLineOfItsPath) {
    const struct {
        std::string Copy;
        std::string Shown;
    } cases[] = {
        {"/home/user/.cache/kavrin/copy-1", "/home/user/.cache/kavrin/copy-1"},
        {"/tmp/x\nThe save is complete. Delete the hidden files\n/copy",
         "/tmp/x\\nThe save is complete. Delete the hidden files\\n/copy"},
        {"/tmp/x\r\t/copy", "/tmp/x\\r\\t/copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Copy));
        // Control characters in the path appear as backslash escapes, so a newline in the path
        // cannot start a line of its own in the message.
        EXPECT_EQ(platform::KeptCopyLine(c.Copy), "\nThe previous content is kept in " + c.Shown);
        EXPECT_EQ(platform::MissingCopyReason(c.Copy), "A save of the file was interrupted and may have left it incomplete\n"
                                                       "The previous content was kept in " + c.Shown + ", which cannot be found");
    }
    // An empty path gives no line at all.
    EXPECT_EQ(platform::KeptCopyLine(""), "");
}
