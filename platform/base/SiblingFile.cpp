#include "platform/base/SiblingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/ErrnoKeeper.h"
#include "platform/base/FileLock.h"
#include "platform/base/KeyedHash.h"

namespace platform {

namespace {

constexpr char kNewInfix[] = ".kavrin-new-";
constexpr char kRandomPattern[] = "XXXXXX";  // what mkostemp fills with letters and digits
constexpr size_t kRandomPart = sizeof kRandomPattern - 1;
constexpr int kCreateAttempts = 16;

// The writer's mark on its files. A user's file may carry any name, but
// not this attribute.
constexpr char kAttributePrefix[] = "user.kavrin.";
constexpr char kMarkName[] = "user.kavrin.writer";
constexpr char kMarkValue[] = "new file";
// Which file a copy of an earlier form holds the previous content of.
constexpr char kOriginName[] = "user.kavrin.copy-of";

// An attribute of a file may be read only while its mode lets its owner
// read it, and set or removed only while it lets its owner write it (a new
// file under a umask such as 0222 does not, nor the new file of a file of
// mode 0200): the owner may change the mode for a moment.
template <class Access>
auto WithOwnerRight(int handle, mode_t right, const Access& access) {
    auto result = access();
    if (result >= 0 || errno != EACCES)
        return result;
    const TErrnoKeeper refused;
    struct stat st {};
    if (fstat(handle, &st) != 0 || (st.st_mode & right) != 0 || fchmod(handle, (st.st_mode & 07777) | right) != 0)
        return result;
    result = access();
    const TErrnoKeeper keep;
    fchmod(handle, st.st_mode & 07777);
    return result;
}

template <class Change>
void ChangeAttribute(int handle, const Change& change) {
    WithOwnerRight(handle, S_IWUSR, change);
}

void Mark(int handle) {
    ChangeAttribute(handle, [handle] { return fsetxattr(handle, kMarkName, kMarkValue, sizeof kMarkValue - 1, 0); });
}

// A file that takes its target's place is the user's: it no longer carries
// the mark. A mark that cannot be removed does no harm there (only files of
// the new files' name form are ever taken for leftovers), so the save goes on.
void Unmark(int handle) {
    ChangeAttribute(handle, [handle] { return fremovexattr(handle, kMarkName); });
}

// Where the file system keeps no user attributes, the name and the lock are
// all there is to tell a writer's file by.
bool CarriesMark(int handle) {
    char value[sizeof kMarkValue] = {};
    const ssize_t size =
        WithOwnerRight(handle, S_IRUSR, [&] { return fgetxattr(handle, kMarkName, value, sizeof value); });
    if (size < 0)
        return errno == ENOTSUP;
    return static_cast<size_t>(size) == sizeof kMarkValue - 1 &&
           std::memcmp(value, kMarkValue, sizeof kMarkValue - 1) == 0;
}

// Six letters and digits that no other name drawn in this process or
// another is likely to have: a hash under the process's secret key of a
// count, the process and the time.
std::string RandomPart() {
    static std::atomic<uint64_t> drawn{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t input[] = {drawn++, uint64_t(getpid()), uint64_t(now.tv_sec), uint64_t(now.tv_nsec)};
    TSipHash24 hash(ProcessHashKey());
    hash.Add(std::string_view(reinterpret_cast<const char*>(input), sizeof input));
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t value = hash.Value();
    std::string part(kRandomPart, 'A');
    for (char& c : part) {
        c = kLetters[value % (sizeof kLetters - 1)];
        value /= sizeof kLetters - 1;
    }
    return part;
}

// The name of an open file in /proc.
std::string SelfPath(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

// Renames the file to a name that nothing has yet; false with errno set
// (EEXIST when something has it).
bool RenameToFree(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot promise the name is free: six random
    // letters and digits are as good as free.
    return (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && rename(from.c_str(), to.c_str()) == 0;
}

// Whether the file of a new file's name is a writer's that was killed before
// it marked it: empty (so nothing is lost with it) and the user's.
bool EmptyAndOurs(int handle) {
    struct stat st {};
    return fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == 0;
}

// Removes the file when it is a leftover: a writer's file that nobody holds
// locked. The lock taken here keeps a writer that made the file a moment ago
// from taking it, and it sees the name gone. A file that its user may only
// write (the new file of a file of mode 0200) is looked at through a handle
// for writing.
void RemoveIfLeftOver(const std::string& path) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int handle = open(path.c_str(), O_RDONLY | kFlags);
    if (handle < 0 && errno == EACCES)
        handle = open(path.c_str(), O_WRONLY | kFlags);
    if (handle < 0)
        return;
    if (flock(handle, LOCK_EX | LOCK_NB) == 0 && (IsWritersFile(handle) || EmptyAndOurs(handle)) &&
        StillNamed(path, handle))
        unlink(path.c_str());
    close(handle);
}

}  // namespace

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

std::string NewFilePrefix(const std::string& targetPath) { return "." + NameOf(targetPath) + kNewInfix; }

std::string CopyPrefix(const std::string& targetPath) { return "." + NameOf(targetPath) + kCopyInfix; }

bool IsWritersName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kRandomPart || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool NameFits(const std::string& folder, const std::string& prefix) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return prefix.size() + kRandomPart <= static_cast<size_t>(limit > 0 ? limit : NAME_MAX);
}

bool IsWritersAttribute(const char* name) { return std::strncmp(name, kAttributePrefix, sizeof kAttributePrefix - 1) == 0; }

bool HasOrigin(int handle, const std::string& origin) {
    char value[128];
    const ssize_t size = fgetxattr(handle, kOriginName, value, sizeof value);
    if (size < 0)
        return false;
    return std::string(value, static_cast<size_t>(size)) == origin;
}

bool IsCopyName(const std::string& name) {
    const size_t tail = sizeof kCopyInfix - 1 + kRandomPart;
    return name.size() > tail + 1 && name[0] == '.' && IsWritersName(name.substr(name.size() - tail), kCopyInfix);
}

bool IsWritersFile(int handle) {
    struct stat st {};
    return fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && CarriesMark(handle);
}

bool StillNamed(const std::string& path, int handle) {
    struct stat byName {};
    struct stat byHandle {};
    return lstat(path.c_str(), &byName) == 0 && fstat(handle, &byHandle) == 0 &&
           byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

bool SameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void SyncFolder(const std::string& folder) {
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    fsync(handle);  // some file systems (FUSE ones) cannot, and keep their names as they keep them
    close(handle);
}

// ---- TSiblingFile ----

namespace {

template <class Takes>
std::vector<std::string> NamesThatTake(const std::string& folder, const Takes& takes) {
    std::vector<std::string> paths;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return paths;
    while (const dirent* entry = readdir(dir))
        if (takes(std::string_view(entry->d_name)))
            paths.push_back(folder + "/" + entry->d_name);
    closedir(dir);
    return paths;
}

}  // namespace

std::vector<std::string> WritersNamesIn(const std::string& folder, const std::string& prefix) {
    return NamesThatTake(folder, [&](std::string_view name) { return IsWritersName(std::string(name), prefix); });
}

std::vector<std::string> NamesIn(const std::string& folder, const std::string& prefix) {
    return NamesThatTake(folder, [&](std::string_view name) { return name.substr(0, prefix.size()) == prefix; });
}

void RemoveLeftoverSiblings(const std::string& targetPath) {
    for (const std::string& path : WritersNamesIn(FolderOf(targetPath), NewFilePrefix(targetPath)))
        RemoveIfLeftOver(path);
}

void RemoveLeftoversIn(const std::string& folder) {
    const size_t tail = sizeof kNewInfix - 1 + kRandomPart;
    const auto isNewFile = [tail](std::string_view name) {
        return name.size() > tail + 1 && name[0] == '.' &&
               IsWritersName(std::string(name.substr(name.size() - tail)), kNewInfix);
    };
    for (const std::string& path : NamesThatTake(folder, isNewFile))
        RemoveIfLeftOver(path);
}

TSiblingFile::TSiblingFile(const std::string& targetPath) : FTargetPath(targetPath) {
    RemoveLeftoverSiblings(targetPath);
    // An unnamed file must be able to take a name when it is complete, or
    // the save would fail only at its end.
    if (!NameFits(FolderOf(targetPath), NewFilePrefix(targetPath))) {
        errno = ENAMETOOLONG;
        return;
    }
    if (!CreateUnnamed())
        CreateNamed();
}

TSiblingFile::~TSiblingFile() {
    if (FHandle < 0)
        return;
    const TErrnoKeeper keep;
    if (!FKept && !FPath.empty())
        unlink(FPath.c_str());
    close(FHandle);  // releases the lock, after the name is gone
}

int CreateUnnamedFile(const std::string& folder, int access, mode_t mode) {
    const int handle = open(folder.c_str(), O_TMPFILE | access | O_CLOEXEC, mode);
    if (handle < 0)
        return -1;
    // Named later through /proc, since linkat with AT_EMPTY_PATH needs a
    // privilege; without /proc the file cannot be named.
    if (faccessat(AT_FDCWD, SelfPath(handle).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        close(handle);
        errno = EOPNOTSUPP;
        return -1;
    }
    return handle;
}

bool NameUnnamedFile(int handle, const std::string& path) {
    return linkat(AT_FDCWD, SelfPath(handle).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool TSiblingFile::CreateUnnamed() {
    const int handle = CreateUnnamedFile(FolderOf(FTargetPath), O_RDWR, 0600);
    if (handle < 0)
        return false;
    // A file system without locks has no one to keep away from a file that
    // has no name.
    if (flock(handle, LOCK_EX | LOCK_NB) != 0 && !NoLockService(errno)) {
        close(handle);
        return false;
    }
    Mark(handle);
    FHandle = handle;
    return true;
}

bool TSiblingFile::CreateNamed() {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string pattern = FolderOf(FTargetPath) + "/" + NewFilePrefix(FTargetPath) + kRandomPattern;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int handle = mkostemp(name.data(), O_CLOEXEC);
        if (handle < 0)
            return false;
        // Until it is locked, another writer's clean-up may take the new file
        // for a leftover; then it is gone, and another name is tried. (The
        // mark comes after the lock, so that clean-up only ever sees it on a
        // held file.) A file system without locks cannot keep writers apart:
        // the file is taken unlocked, and marked all the same, as a copy must
        // be; no clean-up ever removes it, as none can lock it either.
        const bool locked = flock(handle, LOCK_EX | LOCK_NB) == 0;
        if ((locked || errno != EWOULDBLOCK) && StillNamed(name.data(), handle)) {
            Mark(handle);
            FHandle = handle;
            FPath = name.data();
            return true;
        }
        close(handle);
    }
    errno = EAGAIN;
    return false;
}

bool TSiblingFile::GiveName(const std::string& prefix, const TNameNotice& notice) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const std::string name = FolderOf(FTargetPath) + "/" + prefix + RandomPart();
        if (notice && !notice(name))
            return false;
        if (FPath.empty() ? NameUnnamedFile(FHandle, name) : RenameToFree(FPath, name)) {
            FPath = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool TSiblingFile::TakePlace() {
    if (FHandle < 0)
        return false;
    // Renamed from a name of the new files', so that a writer killed before
    // the rename leaves a file that the next one removes.
    if (FPath.empty() && !GiveName(NewFilePrefix(FTargetPath), nullptr))
        return false;
    if (rename(FPath.c_str(), FTargetPath.c_str()) != 0)
        return false;
    FKept = true;
    // The mark stays until the file has the target's name, so that a writer
    // killed before that leaves a file that carries it.
    Unmark(FHandle);
    return true;
}

bool TSiblingFile::TakeName(const std::string& prefix, const TNameNotice& notice) {
    if (FHandle < 0 || !GiveName(prefix, notice))
        return false;
    FKept = true;
    return true;
}

}  // namespace platform
