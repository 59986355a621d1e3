#include "platform/base/ReplacingFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/base/FileNames.h"

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writing through a symbolic link replaces the file it points to, not the link.
std::string ResolveLink(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The process's file-creation mask, read without changing it: umask() can
// only be read by setting it, which would race with other threads that
// create files in that moment.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// A replaced file keeps its permissions; a new one gets what creating it would give.
mode_t NewFileMode(const std::string& target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

constexpr char kSiblingInfix[] = ".new-";
constexpr size_t kRandomPart = 6;  // the XXXXXX that mkstemp fills with letters and digits
constexpr int kCreateAttempts = 16;

std::string SiblingPrefix(const std::string& target) { return "." + NameOf(target) + kSiblingInfix; }

bool IsSiblingName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kRandomPart || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Whether the name still leads to the file open at handle (nobody removed or
// replaced it in between).
bool StillNamed(const std::string& path, int handle) {
    struct stat byName {};
    struct stat byHandle {};
    return lstat(path.c_str(), &byName) == 0 && fstat(handle, &byHandle) == 0 &&
           byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

// Removes the file when it is a leftover: the user's own regular file that
// nobody holds locked. The lock taken here keeps a writer that made the file
// a moment ago from taking it, and it sees the name gone.
void RemoveIfLeftOver(const std::string& path) {
    const int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return;
    struct stat st {};
    if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(handle, LOCK_EX | LOCK_NB) == 0 && StillNamed(path, handle))
        unlink(path.c_str());
    close(handle);
}

}  // namespace

// ---- TSiblingFile ----

void RemoveLeftoverSiblings(const std::string& targetPath) {
    const std::string folder = FolderOf(targetPath);
    const std::string prefix = SiblingPrefix(targetPath);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = readdir(dir))
        if (IsSiblingName(entry->d_name, prefix))
            leftovers.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : leftovers)
        RemoveIfLeftOver(folder + "/" + name);
}

TSiblingFile::TSiblingFile(const std::string& targetPath) : FTargetPath(targetPath) {
    RemoveLeftoverSiblings(targetPath);
    const std::string pattern = FolderOf(targetPath) + "/" + SiblingPrefix(targetPath) + "XXXXXX";
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int handle = mkostemp(name.data(), O_CLOEXEC);
        if (handle < 0)
            return;
        // Until it is locked, another writer's clean-up may take the new file
        // for a leftover; then it is gone, and another name is tried.
        // A file system without locks cannot tell anyone's files apart: the
        // file is taken unlocked, and no clean-up will ever remove it.
        const bool locked = flock(handle, LOCK_EX | LOCK_NB) == 0;
        if ((locked || errno != EWOULDBLOCK) && StillNamed(name.data(), handle)) {
            FHandle = handle;
            FPath = name.data();
            return;
        }
        close(handle);
    }
    errno = EAGAIN;
}

TSiblingFile::~TSiblingFile() {
    if (FHandle < 0)
        return;
    if (!FPlaced)
        unlink(FPath.c_str());
    close(FHandle);  // releases the lock, after the name is gone
}

bool TSiblingFile::TakePlace() {
    if (FHandle < 0 || rename(FPath.c_str(), FTargetPath.c_str()) != 0)
        return false;
    FPlaced = true;
    return true;
}

// ---- TReplacingFileWriter ----

TReplacingFileWriter::TReplacingFileWriter(const std::string& fileName)
    : FFileName(fileName), FTargetPath(ResolveLink(SystemFileName(fileName))) {
    const auto fail = [&] { throw Exception("Cannot create file " + FFileName); };
    struct stat st;
    const bool exists = stat(FTargetPath.c_str(), &st) == 0;
    // A write-protected file is not replaced, as it could not be overwritten either.
    if (FTargetPath.empty() || (exists && (S_ISDIR(st.st_mode) || access(FTargetPath.c_str(), W_OK) != 0)))
        fail();
    int handle = -1;
    if (exists && !S_ISREG(st.st_mode)) {
        handle = open(FTargetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else {
        FSibling = std::make_unique<TSiblingFile>(FTargetPath);
        // The sibling keeps its own handle, and with it the lock, until it
        // has taken the target's place.
        if (FSibling->Handle() >= 0) {
            fchmod(FSibling->Handle(), NewFileMode(FTargetPath));
            handle = dup(FSibling->Handle());
        }
    }
    if (handle < 0)
        fail();
    FFile = fdopen(handle, "wb");
    if (!FFile) {
        close(handle);
        fail();
    }
}

TReplacingFileWriter::~TReplacingFileWriter() {
    if (!FCommitted)
        Discard();
}

void TReplacingFileWriter::Write(const void* data, size_t size) {
    if (!FFile || std::fwrite(data, 1, size, FFile) != size)
        throw Exception("Stream write error");
}

void TReplacingFileWriter::Commit() {
    if (!FFile)
        throw Exception("Stream write error");
    // A device or pipe has nothing to sync.
    const bool flushed = std::fflush(FFile) == 0 && (!FSibling || fsync(fileno(FFile)) == 0);
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (!flushed || !closed)
        throw Exception("Stream write error");
    if (FSibling && !FSibling->TakePlace())
        throw Exception("Cannot create file " + FFileName);
    FCommitted = true;
}

void TReplacingFileWriter::Discard() {
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    FSibling.reset();  // removes the new file
}

}  // namespace platform
