#include "platform/base/HiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/base/FileIO.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileNames.h"
#include "platform/base/LoadingFile.h"
#include "platform/base/OSError.h"
#include "platform/base/ReplacingFile.h"
#include "platform/base/SysUtils.h"

namespace platform {

namespace {

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& fileName, int code,
                                 const std::string& reason, bool tellsMore) {
    throw EHiveIOError("Cannot " + what + " registry file '" + fileName + "': " + reason, code,
                       fileName + ": " + reason, tellsMore);
}

// The reason is the system's, with where the previous content is kept when
// it could not be put back; where an interrupted write left the file
// incomplete and its copy cannot be found, it says so instead.
[[noreturn]] void RaiseIOError(const std::string& what, const std::string& fileName, int code,
                               const std::string& keptCopy = std::string(),
                               const std::string& missingCopy = std::string()) {
    if (!missingCopy.empty())
        RaiseFileError(what, fileName, code, MissingCopyReason(missingCopy), true);
    RaiseFileError(what, fileName, code, FileErrorMessage(code) + KeptCopyLine(keptCopy), !keptCopy.empty());
}

std::string ParentFolder(const std::string& fileName) {
    const std::string parent = std::filesystem::path(fileName).parent_path().string();
    return parent.empty() ? "." : parent;
}

bool FolderWritable(const std::string& folder) {
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

// Creates the folder and its missing parents with the given mode.
void CreateFolders(const std::string& folder, mode_t mode, const std::string& fileName) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0)
        return;
    const std::string parent = ParentFolder(folder);
    if (parent != folder)
        CreateFolders(parent, mode, fileName);
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        RaiseIOError("create the folder of", fileName, errno);
}

// A new lock file is made like the hive: with its mode, and with its owner
// and group where this process may give them (the superuser may), so that
// whoever may change the hive may also take its lock, after a change by the
// superuser too. A hive not made yet is made by this change, as its lock is.
void MakeLikeHive(int lock, const std::string& hivePath) {
    struct stat hive {};
    if (stat(hivePath.c_str(), &hive) != 0)
        return;
    if (fchown(lock, hive.st_uid, hive.st_gid) != 0)
        (void)!fchown(lock, static_cast<uid_t>(-1), hive.st_gid);
    (void)!fchmod(lock, hive.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

// Opens the lock file, making it where there is none. For writing where it
// may be, as a file system that makes its locks of byte ranges (NFS) gives
// an exclusive one only then; else for reading, which is all that flock
// needs. Only a regular file is opened: a pipe, a folder or a symbolic link
// of the lock file's name is refused at once.
int OpenLockFile(const std::string& lockPath, const std::string& hivePath, mode_t newHiveMode) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int made = OpenRegularSystemFile(lockPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, newHiveMode);
        if (made >= 0) {
            MakeLikeHive(made, hivePath);
            return made;
        }
        if (errno != EEXIST)
            return -1;
        int handle = OpenRegularSystemFile(lockPath, O_RDWR | O_NOFOLLOW);
        if (handle < 0 && errno == EACCES)
            handle = OpenRegularSystemFile(lockPath, O_NOFOLLOW);
        if (handle >= 0 || errno != ENOENT)
            return handle;
        // Removed since it was found: made anew.
    }
    return -1;
}

// The lock file's name as a message shows it. It follows the hive's links,
// whose targets whoever may change the hive's folder chose: their control
// characters are shown escaped, so that they add no lines of their own.
std::string ShownLockName(const std::string& lockPath) { return EscapeControlCharacters(ShownFileName(lockPath)); }

[[noreturn]] void RaiseLockError(const std::string& lockPath, int code) {
    RaiseFileError("lock", ShownLockName(lockPath), code, FileErrorMessage(code), true);
}

// Holds the exclusive lock of a hive's lock file for its lifetime, waiting
// a few seconds for another program that holds it. A file system without
// locks cannot keep two changes apart: the change goes on as it would have
// without them. A failure names the lock file, which is what the user may
// have to look at.
class TFileLock {
public:
    TFileLock(const std::string& lockPath, const std::string& hivePath, mode_t newHiveMode) {
        FHandle = OpenLockFile(lockPath, hivePath, newHiveMode);
        if (FHandle < 0)
            RaiseLockError(lockPath, errno);
        if (!LockExclusively(FHandle, kFileLockWaitMs) && !NoLockService(errno)) {
            const int code = errno;
            close(FHandle);
            RaiseLockError(lockPath, code);
        }
    }
    ~TFileLock() { close(FHandle); }  // closing releases the lock
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int FHandle = -1;
};

}  // namespace

THiveFile::THiveFile(AnsiString fileName, AnsiString rootName, mode_t fileMode, mode_t folderMode)
    : FFileName(std::move(fileName)), FPath(SystemFileName(FFileName)), FRootName(std::move(rootName)),
      FFileMode(fileMode), FFolderMode(folderMode) {}

TRegHive THiveFile::Read() const {
    // Under the lock that readers share, so that no change is seen half
    // made. Only a regular file is read: a pipe or a device named as the
    // hive is refused at once instead of read for ever.
    const TLoadingFile file(FFileName);
    if (file.Handle() < 0) {
        if (errno == ENOENT && !file.FailedWhenOpen())
            return TRegHive(FRootName);
        RaiseIOError("read", FFileName, errno, std::string(), file.MissingCopy());
    }
    std::string text;
    if (!ReadAll(file.Handle(), text))
        RaiseIOError("read", FFileName, errno);
    return ParseHive(text, FRootName, FFileName);
}

bool THiveFile::Writable() const {
    // A hive kept behind a symbolic link is written where the link points.
    const std::string target = FollowLinks(FPath);
    if (target.empty())
        return false;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
               access(target.c_str(), W_OK) == 0 && FolderWritable(ParentFolder(target));
    if (errno != ENOENT)
        return false;
    // A missing file can be created when its nearest existing folder is writable.
    std::string folder = ParentFolder(target);
    while (stat(folder.c_str(), &st) != 0) {
        const std::string parent = ParentFolder(folder);
        if (errno != ENOENT || parent == folder)
            return false;
        folder = parent;
    }
    return FolderWritable(folder);
}

void THiveFile::Update(const std::function<void(TRegHive&)>& change) const {
    if (!Writable())
        RaiseIOError("write", FFileName, EACCES);
    // Every name of the hive leads through its links to one file, and so to
    // one lock beside it, also while that file is not made yet.
    const std::string target = FollowLinks(FPath);
    if (target.empty())
        RaiseIOError("write", FFileName, errno);
    CreateFolders(ParentFolder(target), FFolderMode, FFileName);
    const TFileLock lock(target + ".lock", target, FFileMode);
    // The replacement holds the hive file's own lock from before the read to
    // the end of the write, so that changes through the file's other names
    // (a hard link, a symbolic link) take turns with this one too.
    TFileReplacement file(FPath, FFileMode);
    if (file.Handle() < 0)
        Fail(file);
    TRegHive hive = ReadHeld();
    change(hive);
    const std::string text = FormatHive(hive);
    if (!WriteAll(file.Handle(), text.data(), text.size()) || !file.Sync() || !file.Commit())
        Fail(file);
}

// The hive as the file holds it while a change holds the file's lock.
TRegHive THiveFile::ReadHeld() const {
    const int handle = OpenRegularFile(FFileName);
    if (handle < 0 && errno == ENOENT)
        return TRegHive(FRootName);
    std::string text;
    if (handle < 0 || !ReadAll(handle, text)) {
        const int code = errno;
        if (handle >= 0)
            close(handle);
        RaiseIOError("read", FFileName, code);
    }
    close(handle);
    return ParseHive(text, FRootName, FFileName);
}

void THiveFile::Fail(TFileReplacement& file) const {
    const int code = file.HeldByAnother() ? EWOULDBLOCK : errno;
    file.Abandon();
    RaiseIOError("write", FFileName, code, file.KeptCopy(), file.MissingCopy());
}

}  // namespace platform
