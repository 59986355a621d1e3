#include "platform/base/ReplacingFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/base/ErrnoKeeper.h"
#include "platform/base/Exception.h"
#include "platform/base/FileIO.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileNames.h"
#include "platform/base/OSError.h"
#include "platform/base/PreviousContent.h"
#include "platform/base/SysUtils.h"

namespace platform {

namespace {

// The process's file-creation mask, read without changing it: umask() can
// only be read by setting it, which would race with other threads that
// create files in that moment. Without /proc it is read that way after all,
// setting for that moment a mask that lets no one but the owner in.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    const mode_t mask = umask(077);
    umask(mask);
    return mask;
}

constexpr int kMaxLinks = 40;  // as many as the system follows in one path

// Gives the file its mode unless it has it already: a file system that
// cannot change modes (a FAT one through FUSE) may give every file the same.
bool GiveMode(int handle, mode_t mode) {
    struct stat st {};
    return (fstat(handle, &st) == 0 && (st.st_mode & 07777) == mode) || fchmod(handle, mode) == 0;
}

// Where a file system gives every file one mode of its own, a new file has
// that mode whichever way it is made: no reason to give up the safe way.
bool FixedModes(int code) { return code == ENOSYS || code == EOPNOTSUPP || code == EPERM; }

// Reads an answer of a size known only when asked (an attribute list or
// value) into text, again when it grew between the two calls.
template <typename TRead>
bool ReadSized(const TRead& read, std::string& text) {
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        // A buffer of no size would only ask for the size again.
        text.clear();
        if (size == 0)
            return true;
        text.resize(static_cast<size_t>(size));
        const ssize_t got = read(text.data(), text.size());
        if (got >= 0) {
            text.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The extended attributes of a file that a new file takes on: read through
// a handle where the file may be read, else by its name (a file that its
// user may only write still has its attributes listed and its access list read).
class TAttributeSource {
public:
    explicit TAttributeSource(const std::string& path)
        : FPath(path), FHandle(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
    ~TAttributeSource() {
        if (FHandle >= 0)
            close(FHandle);
    }
    TAttributeSource(const TAttributeSource&) = delete;
    TAttributeSource& operator=(const TAttributeSource&) = delete;

    // The names, each ended by a zero byte.
    bool Names(std::string& names) const {
        return ReadSized(
            [&](char* buffer, size_t size) {
                return FHandle >= 0 ? flistxattr(FHandle, buffer, size) : llistxattr(FPath.c_str(), buffer, size);
            },
            names);
    }
    bool Value(const char* name, std::string& value) const {
        return ReadSized(
            [&](char* buffer, size_t size) {
                return FHandle >= 0 ? fgetxattr(FHandle, name, buffer, size)
                                    : lgetxattr(FPath.c_str(), name, buffer, size);
            },
            value);
    }

private:
    std::string FPath;
    int FHandle;
};

// Gives the file at handle every extended attribute of the file at path
// (the user's own, an access list); false when one cannot be given, as a
// security attribute without the privilege or one the file system refuses.
bool CopyAttributes(const std::string& path, int handle) {
    const TAttributeSource source(path);
    std::string names;
    if (!source.Names(names))
        return errno == ENOTSUP;  // a file system without them: nothing to copy
    std::string value;
    std::string present;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        if (IsWritersAttribute(name))
            continue;  // what an interrupted write left on the file is no part of it
        if (!source.Value(name, value)) {
            if (errno == ENODATA)
                continue;  // removed in the meantime
            return false;
        }
        // One that the new file has already (a label that its folder gives it)
        // needs no privilege to keep.
        const bool given = ReadSized(
            [&](char* buffer, size_t size) { return fgetxattr(handle, name, buffer, size); }, present);
        if ((!given || present != value) && fsetxattr(handle, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// A device or a pipe, written as it is. A named pipe that nobody reads is
// refused (ENXIO) instead of waiting for a reader for ever.
int OpenStraight(const std::string& path) {
    const int handle = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle >= 0 && !ClearNonBlocking(handle)) {
        const int code = errno;
        close(handle);
        errno = code;
        return -1;
    }
    return handle;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int link = 0; link < kMaxLinks; ++link) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::error_code failed;
        const std::string target = std::filesystem::read_symlink(current, failed).string();
        if (failed || target.empty())
            return current;
        current = target[0] == '/' ? target : FolderOf(current) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

// ---- TFileReplacement ----

TFileReplacement::TFileReplacement(const std::string& path, mode_t newFileMode)
    : FTargetPath(path.empty() ? std::string() : FollowLinks(path)) {
    if (path.empty())
        errno = ENOENT;
    if (!FTargetPath.empty())
        Start(newFileMode);
}

TFileReplacement::~TFileReplacement() { Abandon(); }

// A file that comes while the save looks at it (another save made it) is
// saved as a file that exists, in its turn.
void TFileReplacement::Start(mode_t newFileMode) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st {};
        bool exists = stat(FTargetPath.c_str(), &st) == 0;
        if (!exists && errno != ENOENT)
            return;
        if (exists && S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return;
        }
        // A write-protected file is not replaced, as it could not be overwritten either.
        if (exists && access(FTargetPath.c_str(), W_OK) != 0)
            return;
        if (exists && !S_ISREG(st.st_mode)) {
            FHandle = OpenStraight(FTargetPath);
            return;
        }
        if (exists && !LockTarget(st, exists))
            return;
        if (exists) {
            if (!SettleTarget())
                return;
            // A new file would split the file from its other names; and whatever
            // else keeps a new file from standing in for it, writing it in place
            // keeps it.
            if (st.st_nlink > 1 || !StartReplace(&st, st.st_mode & 07777))
                StartInPlace();
            return;
        }
        if (StartReplace(nullptr, newFileMode) || StartNewInPlace(newFileMode) || errno != EEXIST)
            return;
    }
    errno = EAGAIN;
}

// Takes the lock of the file that has the target's name; st then tells of
// that file. One that took the name while we waited (a save that replaced
// it) is locked in its turn, within the same wait; exists turns false when
// the name went.
bool TFileReplacement::LockTarget(struct stat& st, bool& exists) {
    for (;;) {
        // Open for writing where it may be: a file system that makes its
        // locks of byte ranges (NFS) gives an exclusive one only to a handle
        // that may write.
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int handle = -1;
        for (const int access : {O_RDWR, O_RDONLY, O_WRONLY})
            if ((handle = open(FTargetPath.c_str(), access | kFlags)) >= 0 || (errno != EACCES && errno != ETXTBSY))
                break;
        if (handle < 0) {
            exists = errno != ENOENT;
            return !exists;
        }
        // A file system without locks cannot keep two writers apart: the
        // save goes on as it would have without them.
        if (!LockExclusively(handle, FDeadline.MsLeft()) && !NoLockService(errno)) {
            FHeldByAnother = errno == EWOULDBLOCK;
            const TErrnoKeeper keep;
            close(handle);
            return false;
        }
        if (StillNamed(FTargetPath, handle) && fstat(handle, &st) == 0 && S_ISREG(st.st_mode)) {
            FLockHandle = handle;
            return true;
        }
        close(handle);
        if (FDeadline.MsLeft() == 0) {
            FHeldByAnother = true;
            errno = EWOULDBLOCK;
            return false;
        }
    }
}

// A write in place that an earlier save left is committed or undone before
// anything else, so that this save copies, and puts back when it fails,
// the content that the file holds for good. What completed writes left of
// their copies goes too, now, while the file still has its identity: a
// save that replaces the file gives its name another.
bool TFileReplacement::SettleTarget() {
    TInterruptedWrite interrupted(FLockHandle, FTargetPath);
    if (!interrupted.Found()) {
        RemoveCopies(FTargetPath, FLockHandle);
        return true;
    }
    const int writable = open(FTargetPath.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (writable >= 0 && !SameFile(writable, FLockHandle))
        errno = ESTALE;  // replaced by someone who does not take the lock
    else if (writable >= 0 && interrupted.Settle(writable)) {
        close(writable);
        return true;
    }
    const TErrnoKeeper keep;
    if (writable >= 0)
        close(writable);
    (interrupted.CopyMissing() ? FMissingCopy : FKeptCopy) = interrupted.CopyPath();
    return false;
}

bool TFileReplacement::StartReplace(const struct stat* previous, mode_t mode) {
    FSibling = std::make_unique<TSiblingFile>(FTargetPath);
    const int sibling = FSibling->Handle();
    struct stat made {};
    const bool keepsOwner = sibling >= 0 && fstat(sibling, &made) == 0 &&
                            (!previous || (made.st_uid == previous->st_uid && made.st_gid == previous->st_gid) ||
                             fchown(sibling, previous->st_uid, previous->st_gid) == 0);
    // The attributes come after the owner, whose change clears some of them,
    // and the mode comes last, as both of them may clear its set-ID bits.
    if (keepsOwner && (!previous || CopyAttributes(FTargetPath, sibling)) &&
        (GiveMode(sibling, mode) || (!previous && FixedModes(errno))) && (FHandle = dup(sibling)) >= 0) {
        FWay = TWay::Replace;
        return true;
    }
    FSibling.reset();
    return false;
}

// The new content is gathered in a spool of its own, in memory, and goes
// into the file only once it is complete (WriteInPlace), so that the file
// is emptied for as short a time as copying takes.
bool TFileReplacement::StartInPlace() {
    if (!BeginInPlace())
        return false;
    FHandle = memfd_create("kavrin-save", MFD_CLOEXEC);
    if (FHandle >= 0) {
        FWay = TWay::InPlace;
        return true;
    }
    const TErrnoKeeper keep;
    FPrevious->Remove(FFile);  // nothing was changed
    FPrevious.reset();
    close(FFile);
    FFile = -1;
    return false;
}

// Opens the file that FLockHandle holds for writing, and takes the copy of
// its previous content.
bool TFileReplacement::BeginInPlace() {
    FFile = open(FTargetPath.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (FFile >= 0 && FLockHandle >= 0 && !SameFile(FFile, FLockHandle))
        errno = ESTALE;  // replaced by someone who does not take the lock
    else if (FFile >= 0)
        FPrevious = TPreviousContent::Take(FFile, FTargetPath);
    if (FPrevious)
        return true;
    if (FFile >= 0) {
        const TErrnoKeeper keep;
        close(FFile);
        FFile = -1;
    }
    return false;
}

// A file that is not there yet, and that no new file beside it can stand
// for (its name is too long for a hidden one's): made without a name where
// the file system has such files and named when it is complete, so nobody
// ever sees it half-written; elsewhere made under its name and held at once.
// False with EEXIST when it is there after all.
bool TFileReplacement::StartNewInPlace(mode_t mode) {
    FHandle = CreateUnnamedFile(FolderOf(FTargetPath), O_RDWR, mode);
    if (FHandle >= 0) {
        GiveMode(FHandle, mode);  // as a replacing save gives it, whatever the umask
        FWay = TWay::Unnamed;
        return true;
    }
    FHandle = open(FTargetPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (FHandle < 0)
        return false;
    // Another save may have found it meanwhile: this one then takes its turn
    // after it, as a save of a file that exists.
    struct stat st {};
    if ((!LockExclusively(FHandle, 0) && !NoLockService(errno)) || !StillNamed(FTargetPath, FHandle) ||
        fstat(FHandle, &st) != 0 || st.st_size != 0) {
        close(FHandle);
        FHandle = -1;
        errno = EEXIST;
        return false;
    }
    GiveMode(FHandle, mode);
    FWay = TWay::Created;
    return true;
}

bool TFileReplacement::Sync() {
    if (FHandle < 0 || FDone || FSynced)
        return false;
    // A device or pipe has nothing to sync.
    FSynced = FWay == TWay::Straight || (FWay == TWay::InPlace ? WriteInPlace() : fsync(FHandle) == 0);
    return FSynced;
}

// The transaction: the copy is named after the file and the new content,
// and the file records it; then the file is emptied and given the new
// content. From the record on, whoever opens the file settles the write
// unless it commits (CommitInPlace).
bool TFileReplacement::WriteInPlace() {
    TContentDigest content;
    if (!DigestOf(FHandle, content) || !FPrevious->Publish(FFile, content))
        return false;
    FEmptied = true;
    return ftruncate(FFile, 0) == 0 && CopyAll(FHandle, FFile) && fdatasync(FFile) == 0;
}

bool TFileReplacement::CommitInPlace() {
    FPrevious->Remove(FFile);
    return true;
}

// A file that another save made while this one wrote its own, unnamed: this
// one takes its turn, as a save of a file that exists, with what it wrote.
bool TFileReplacement::TakeTurnInPlace() {
    struct stat st {};
    bool exists = true;
    FDeadline = TLockDeadline();  // its turn comes now, however long it wrote
    if (!LockTarget(st, exists) || !exists || !SettleTarget() || !BeginInPlace())
        return false;
    FWay = TWay::InPlace;
    return WriteInPlace() && CommitInPlace();
}

bool TFileReplacement::Commit() {
    if (FHandle < 0 || FDone || !FSynced)
        return false;
    switch (FWay) {
        case TWay::Replace:
            if (!FSibling->TakePlace())
                return false;
            break;
        case TWay::Unnamed:
            if (!NameUnnamedFile(FHandle, FTargetPath) && (errno != EEXIST || !TakeTurnInPlace()))
                return false;
            break;
        case TWay::InPlace:
            CommitInPlace();
            break;
        default:
            break;
    }
    FDone = true;
    Close();
    return true;
}

void TFileReplacement::Abandon() {
    if (FDone)
        return;
    FDone = true;
    const TErrnoKeeper keep;
    Undo();
    Close();
}

void TFileReplacement::Undo() {
    if (FWay == TWay::Replace)
        FSibling.reset();  // removes the new file
    if (FWay == TWay::Created && StillNamed(FTargetPath, FHandle))
        unlink(FTargetPath.c_str());
    if (!FPrevious)
        return;
    // A copy that could not be put back is the only whole one left: it
    // stays, and the next open of the file puts it back.
    if (!FEmptied || FPrevious->PutBack(FFile))
        FPrevious->Remove(FFile);
    else
        FKeptCopy = FPrevious->Path();
}

// The lock goes last, once the file holds what it is left with.
void TFileReplacement::Close() {
    FSibling.reset();
    FPrevious.reset();
    for (int* handle : {&FHandle, &FFile, &FLockHandle}) {
        if (*handle >= 0)
            close(*handle);
        *handle = -1;
    }
}

// ---- TReplacingFileWriter ----

namespace {

// The system's reason on a line of its own.
std::string ReasonLine(int code) { return code == 0 ? std::string() : "\n" + FileErrorMessage(code); }

}  // namespace

namespace {

// A copy's path as a message shows it, in the code page where it can. The
// path comes from the file's record, which any program that may write the
// file can set: the control characters of its folders' names are shown
// escaped, so that they add no lines of their own to the message.
std::string ShownCopyPath(const std::string& copy) {
    return EscapeControlCharacters(ShownFileName(copy));
}

}  // namespace

std::string KeptCopyLine(const std::string& copy) {
    if (copy.empty())
        return {};
    return "\nThe previous content is kept in " + ShownCopyPath(copy);
}

std::string MissingCopyReason(const std::string& copy) {
    return "A save of the file was interrupted and may have left it incomplete\nThe previous content was kept in " + ShownCopyPath(copy) +
           ", which cannot be found";
}

TReplacingFileWriter::TReplacingFileWriter(const std::string& fileName)
    : FFileName(fileName), FReplacement(std::make_unique<TFileReplacement>(SystemFileName(fileName), 0666 & ~CurrentUmask())) {
    // The replacement keeps its own handle (and with it the new file's lock)
    // until the content has taken the file's place.
    const int handle = FReplacement->Handle() < 0 ? -1 : dup(FReplacement->Handle());
    if (handle >= 0)
        FFile = fdopen(handle, "wb");
    if (handle >= 0 && !FFile) {
        const TErrnoKeeper keep;
        close(handle);
    }
    if (!FFile)
        Fail("Cannot create file " + FFileName);
}

TReplacingFileWriter::~TReplacingFileWriter() {
    if (!FCommitted)
        Discard();
}

void TReplacingFileWriter::Write(const void* data, size_t size) {
    if (!FFile)
        throw Exception("Stream write error");  // said when the writer was given up
    if (std::fwrite(data, 1, size, FFile) != size)
        Fail("Stream write error");
}

void TReplacingFileWriter::Commit() {
    if (!FFile)
        throw Exception("Stream write error");
    const bool flushed = std::fflush(FFile) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (!flushed)
        errno = flushError;
    if (!flushed || !closed || !FReplacement->Sync())
        Fail("Stream write error");
    if (!FReplacement->Commit())
        Fail("Cannot create file " + FFileName);
    FCommitted = true;
}

void TReplacingFileWriter::Fail(const std::string& text) {
    const int code = errno;
    Discard();
    const std::string reason = !FReplacement->MissingCopy().empty()
                                   ? "\n" + MissingCopyReason(FReplacement->MissingCopy())
                                   : ReasonLine(FReplacement->HeldByAnother() ? EWOULDBLOCK : code);
    throw Exception(text + reason + KeptCopyLine(FReplacement->KeptCopy()));
}

void TReplacingFileWriter::Discard() {
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    FReplacement->Abandon();  // the file keeps its previous content
}

}  // namespace platform
