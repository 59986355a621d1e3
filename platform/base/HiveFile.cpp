#include "platform/base/HiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/base/FileIO.h"
#include "platform/base/FileNames.h"
#include "platform/base/ReplacingFile.h"

namespace platform {

namespace {

[[noreturn]] void RaiseIOError(const std::string& what, const std::string& fileName, int code) {
    throw EHiveIOError("Cannot " + what + " registry file '" + fileName + "': " + std::strerror(code),
                       code);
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

// Holds an exclusive lock on a file for its lifetime.
class TFileLock {
public:
    TFileLock(const std::string& lockName, mode_t mode, const std::string& fileName) {
        FHandle = open(lockName.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, mode);
        if (FHandle < 0)
            RaiseIOError("lock", fileName, errno);
        while (flock(FHandle, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int code = errno;
                close(FHandle);
                RaiseIOError("lock", fileName, code);
            }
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
    const int handle = open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        if (errno == ENOENT)
            return TRegHive(FRootName);
        RaiseIOError("read", FFileName, errno);
    }
    std::string text;
    if (!ReadAll(handle, text)) {
        const int code = errno;
        close(handle);
        RaiseIOError("read", FFileName, code);
    }
    close(handle);
    return ParseHive(text, FRootName, FFileName);
}

bool THiveFile::Writable() const {
    struct stat st {};
    if (stat(FPath.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
               access(FPath.c_str(), W_OK) == 0 && FolderWritable(ParentFolder(FPath));
    if (errno != ENOENT)
        return false;
    // A missing file can be created when its nearest existing folder is writable.
    std::string folder = ParentFolder(FPath);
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
    CreateFolders(ParentFolder(FPath), FFolderMode, FFileName);
    const TFileLock lock(FPath + ".lock", FFileMode, FFileName);
    TRegHive hive = Read();
    change(hive);
    Replace(FormatHive(hive));
}

void THiveFile::Replace(const std::string& text) const {
    // A hive kept behind a symbolic link is replaced where the link points.
    std::error_code noLink;
    std::string target = std::filesystem::canonical(FPath, noLink).string();
    if (noLink)
        target = FPath;
    struct stat st {};
    const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : FFileMode;
    // The new file keeps its lock while it is written and renamed (it is
    // written through a duplicate handle), so that if this program is killed
    // on the way, the next change removes what it left.
    TSiblingFile file(target);
    if (file.Handle() < 0)
        RaiseIOError("write", FFileName, errno);
    const int handle = dup(file.Handle());
    if (handle < 0)
        RaiseIOError("write", FFileName, errno);
    if (!WriteAll(handle, text.data(), text.size()) || fchmod(handle, mode) != 0 || fsync(handle) != 0) {
        const int code = errno;
        close(handle);
        RaiseIOError("write", FFileName, code);
    }
    if (close(handle) != 0 || !file.TakePlace())
        RaiseIOError("write", FFileName, errno);
}

}  // namespace platform
