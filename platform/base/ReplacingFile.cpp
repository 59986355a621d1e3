#include "platform/base/ReplacingFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

constexpr int kMaxLinks = 40;  // as many as the system follows in one path

constexpr char kSiblingInfix[] = ".kavrin-new-";
constexpr char kCopyInfix[] = ".kavrin-copy-";
constexpr char kRandomPattern[] = "XXXXXX";  // what mkstemp fills with letters and digits
constexpr size_t kRandomPart = sizeof kRandomPattern - 1;
constexpr int kCreateAttempts = 16;

// The writer's mark on its new files. A user's file may carry any name, but
// not this attribute.
constexpr char kMarkName[] = "user.kavrin.writer";
constexpr char kMarkValue[] = "new file";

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

// An attribute of a file may be set or removed only while its mode lets its
// owner write it (a new file under a umask such as 0222 does not): the owner
// may change the mode for a moment.
template <class Change>
void ChangeAttribute(int handle, const Change& change) {
    struct stat st {};
    if (change() == 0 || errno != EACCES || fstat(handle, &st) != 0 || (st.st_mode & S_IWUSR) != 0 ||
        fchmod(handle, (st.st_mode & 07777) | S_IWUSR) != 0)
        return;
    change();
    fchmod(handle, st.st_mode & 07777);
}

void Mark(int handle) {
    ChangeAttribute(handle, [handle] { return fsetxattr(handle, kMarkName, kMarkValue, sizeof kMarkValue - 1, 0); });
}

// A file that takes its target's place is the user's: it no longer carries
// the mark. A mark that cannot be removed does no harm there (only files of
// the hidden name form are ever taken for leftovers), so the save goes on.
void Unmark(int handle) {
    ChangeAttribute(handle, [handle] { return fremovexattr(handle, kMarkName); });
}

// Where the file system keeps no user attributes, the name and the lock are
// all there is to tell a writer's file by.
bool CarriesMark(int handle) {
    char value[sizeof kMarkValue] = {};
    const ssize_t size = fgetxattr(handle, kMarkName, value, sizeof value);
    if (size < 0)
        return errno == ENOTSUP;
    return static_cast<size_t>(size) == sizeof kMarkValue - 1 &&
           std::memcmp(value, kMarkValue, sizeof kMarkValue - 1) == 0;
}

// Whether the name still leads to the file open at handle (nobody removed or
// replaced it in between).
bool StillNamed(const std::string& path, int handle) {
    struct stat byName {};
    struct stat byHandle {};
    return lstat(path.c_str(), &byName) == 0 && fstat(handle, &byHandle) == 0 &&
           byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

// Removes the file when it is a leftover: the user's own regular file with
// the writer's mark that nobody holds locked. The lock taken here keeps a
// writer that made the file a moment ago from taking it, and it sees the
// name gone.
void RemoveIfLeftOver(const std::string& path) {
    const int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return;
    struct stat st {};
    if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && CarriesMark(handle) &&
        flock(handle, LOCK_EX | LOCK_NB) == 0 && StillNamed(path, handle))
        unlink(path.c_str());
    close(handle);
}

// Makes a new file from a pattern ending in XXXXXX; its name replaces the pattern.
int CreateUnique(std::string& pattern) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int handle = mkostemp(name.data(), O_CLOEXEC);
    if (handle >= 0)
        pattern = name.data();
    return handle;
}

// Copies all of from's content to the start of to. Offsets are given, so
// that neither handle's position moves.
bool CopyContent(int from, int to) {
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t count = pread(from, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0;
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = pwrite(to, buffer + done, static_cast<size_t>(count - done), offset + done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written == 0)
                errno = EIO;
            if (written <= 0)
                return false;
            done += written;
        }
        offset += count;
    }
}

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

// The user's cache folder for the suite, made when missing; empty when there is none.
std::string CacheFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.cache";
    else
        return {};
    mkdir(base.c_str(), 0700);
    const std::string folder = base + "/kavrin";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder;
}

// The name cut to at most size bytes, not inside a UTF-8 sequence.
std::string Shortened(const std::string& name, size_t size) {
    if (name.size() <= size)
        return name;
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80)
        --size;
    return name.substr(0, size);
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
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string name = FolderOf(targetPath) + "/" + SiblingPrefix(targetPath) + kRandomPattern;
        const int handle = CreateUnique(name);
        if (handle < 0)
            return;
        // Until it is locked, another writer's clean-up may take the new file
        // for a leftover; then it is gone, and another name is tried. (The
        // mark comes after the lock, so that clean-up only ever sees it on a
        // held file.) A file system without locks cannot tell anyone's files
        // apart: the file is taken unlocked, and no clean-up will ever remove it.
        const bool locked = flock(handle, LOCK_EX | LOCK_NB) == 0;
        if ((locked || errno != EWOULDBLOCK) && StillNamed(name, handle)) {
            if (locked)
                Mark(handle);
            FHandle = handle;
            FPath = name;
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
    // The mark stays while the file is written, so that a killed writer's file carries it.
    if (FHandle < 0)
        return false;
    Unmark(FHandle);
    if (rename(FPath.c_str(), FTargetPath.c_str()) != 0)
        return false;
    FPlaced = true;
    return true;
}

// ---- TPreviousContent ----

// A copy of a file's content, taken before the file is written in place.
// The copy stays where it is unless it is removed: when this process is
// killed during the write, it holds the only whole content.
class TPreviousContent {
public:
    // Null, with errno set, when no copy can be made beside the file nor in
    // the cache folder.
    static std::unique_ptr<TPreviousContent> Take(int handle, const std::string& path) {
        std::unique_ptr<TPreviousContent> copy =
            TakeAt(handle, FolderOf(path) + "/." + NameOf(path) + kCopyInfix + kRandomPattern);
        if (copy)
            return copy;
        const int besideFailure = errno;
        const std::string cache = CacheFolder();
        if (cache.empty()) {
            errno = besideFailure;
            return nullptr;
        }
        const std::string tail = std::string(kCopyInfix) + kRandomPattern;
        return TakeAt(handle, cache + "/" + Shortened(NameOf(path), NAME_MAX - tail.size()) + tail);
    }

    ~TPreviousContent() { close(FHandle); }
    TPreviousContent(const TPreviousContent&) = delete;
    TPreviousContent& operator=(const TPreviousContent&) = delete;

    bool PutBack(int handle) const {
        return ftruncate(handle, 0) == 0 && CopyContent(FHandle, handle) && fsync(handle) == 0;
    }
    void Remove() const { unlink(FPath.c_str()); }

private:
    TPreviousContent(std::string path, int handle) : FPath(std::move(path)), FHandle(handle) {}

    static std::unique_ptr<TPreviousContent> TakeAt(int handle, std::string pattern) {
        const int copy = CreateUnique(pattern);
        if (copy < 0)
            return nullptr;
        if (CopyContent(handle, copy) && fsync(copy) == 0)
            return std::unique_ptr<TPreviousContent>(new TPreviousContent(pattern, copy));
        const int code = errno;
        unlink(pattern.c_str());
        close(copy);
        errno = code;
        return nullptr;
    }

    std::string FPath;
    int FHandle;
};

// ---- TFileReplacement ----

TFileReplacement::TFileReplacement(const std::string& path, mode_t newFileMode)
    : FTargetPath(path.empty() ? std::string() : FollowLinks(path)) {
    if (path.empty())
        errno = ENOENT;
    if (FTargetPath.empty())
        return;
    struct stat st {};
    const bool exists = stat(FTargetPath.c_str(), &st) == 0;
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
    const mode_t mode = exists ? (st.st_mode & 07777) : newFileMode;
    // A new file would split the file from its other names; and whatever else
    // keeps a new file from standing in for it, writing it in place keeps it.
    if (!(exists && st.st_nlink > 1) && StartReplace(exists ? &st : nullptr, mode))
        return;
    StartInPlace(exists, mode);
}

TFileReplacement::~TFileReplacement() {
    if (!FCommitted)
        Undo();
    if (FHandle >= 0)
        close(FHandle);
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
    if (keepsOwner && (!previous || CopyAttributes(FTargetPath, sibling)) && fchmod(sibling, mode) == 0 &&
        (FHandle = dup(sibling)) >= 0) {
        FWay = TWay::Replace;
        return true;
    }
    FSibling.reset();
    return false;
}

bool TFileReplacement::StartInPlace(bool exists, mode_t mode) {
    if (!exists) {
        FHandle = open(FTargetPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        FCreated = FHandle >= 0;
        if (FCreated)
            fchmod(FHandle, mode);  // as a replacing save gives it, whatever the umask
    } else {
        FHandle = open(FTargetPath.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (FHandle >= 0)
            FPrevious = TPreviousContent::Take(FHandle, FTargetPath);
        if (FHandle >= 0 && (!FPrevious || ftruncate(FHandle, 0) != 0)) {
            const int code = errno;
            if (FPrevious)
                FPrevious->Remove();  // nothing was changed
            FPrevious.reset();
            close(FHandle);
            FHandle = -1;
            errno = code;
        }
    }
    if (FHandle < 0)
        return false;
    FWay = TWay::InPlace;
    return true;
}

bool TFileReplacement::Sync() {
    // A device or pipe has nothing to sync.
    return FHandle >= 0 && (FWay == TWay::Straight || fsync(FHandle) == 0);
}

bool TFileReplacement::Commit() {
    if (FHandle < 0 || (FWay == TWay::Replace && !FSibling->TakePlace()))
        return false;
    if (FPrevious)
        FPrevious->Remove();
    FCommitted = true;
    return true;
}

void TFileReplacement::Undo() {
    if (FWay == TWay::Replace)
        FSibling.reset();  // removes the new file
    if (FCreated)
        unlink(FTargetPath.c_str());
    // A copy that could not be put back is the only whole one left: it stays.
    if (FPrevious && FPrevious->PutBack(FHandle))
        FPrevious->Remove();
}

// ---- TReplacingFileWriter ----

TReplacingFileWriter::TReplacingFileWriter(const std::string& fileName)
    : FFileName(fileName), FReplacement(std::make_unique<TFileReplacement>(SystemFileName(fileName), 0666 & ~CurrentUmask())) {
    // The replacement keeps its own handle (and with it the new file's lock)
    // until the content has taken the file's place.
    const int handle = FReplacement->Handle() < 0 ? -1 : dup(FReplacement->Handle());
    if (handle >= 0)
        FFile = fdopen(handle, "wb");
    if (handle >= 0 && !FFile)
        close(handle);
    if (!FFile)
        throw Exception("Cannot create file " + FFileName);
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
    const bool flushed = std::fflush(FFile) == 0;
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (!flushed || !closed || !FReplacement->Sync())
        throw Exception("Stream write error");
    if (!FReplacement->Commit())
        throw Exception("Cannot create file " + FFileName);
    FCommitted = true;
}

void TReplacingFileWriter::Discard() {
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    FReplacement.reset();  // the file keeps its previous content
}

}  // namespace platform
