#include "platform/base/PreviousContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/ErrnoKeeper.h"
#include "platform/base/KeyedHash.h"
#include "platform/base/SiblingFile.h"

namespace platform {

namespace {

// The user's cache folder for the suite, made when missing if make says so;
// empty when there is none.
std::string CacheFolder(bool make) {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.cache";
    else
        return {};
    const std::string folder = base + "/kavrin";
    if (make) {
        mkdir(base.c_str(), 0700);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
    }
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

// The file's name from the root, through no link in its folder's path.
std::string FullPath(const std::string& path) {
    char* folder = realpath(FolderOf(path).c_str(), nullptr);
    if (!folder)
        return path;
    std::string full(folder);
    std::free(folder);
    if (full.back() != '/')
        full += '/';
    return full + NameOf(path);
}

// Where the file's copies go in the cache folder, named as a file of its
// own would be: the file's name and a key of its full path. The key's hash
// has a fixed key of its own, so that the same file has the same key in
// every run.
std::string CachePlace(const std::string& cache, const std::string& path) {
    TSipHash24 hash{TSipKey{}};
    hash.Add(FullPath(path));
    char key[18];
    std::snprintf(key, sizeof key, ".%016llx", static_cast<unsigned long long>(hash.Value()));
    const size_t room = NAME_MAX - CopyPrefix("").size() - 6 - (sizeof key - 1);
    return cache + "/" + Shortened(NameOf(path), room) + key;
}

// The places of the file's copies, each named as a target of its own:
// beside the file, and in the cache folder where there is one.
std::vector<std::string> CopyPlaces(const std::string& path) {
    std::vector<std::string> places{path};
    if (const std::string cache = CacheFolder(false); !cache.empty())
        places.push_back(CachePlace(cache, path));
    return places;
}

// The file open at handle, as its copies record it: its device, its number
// and the moment it was made, since a number goes to a new file once the
// old one is gone.
std::string OriginOf(int handle) {
    struct statx st {};
    if (statx(handle, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0)
        return {};
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    char origin[96];
    std::snprintf(origin, sizeof origin, "%x:%x:%llu:%lld.%09u", st.stx_dev_major, st.stx_dev_minor,
                  static_cast<unsigned long long>(st.stx_ino), born ? static_cast<long long>(st.stx_btime.tv_sec) : 0LL,
                  born ? st.stx_btime.tv_nsec : 0u);
    return origin;
}

// The file at path, open for reading, when it is a copy of the previous
// content of the file of that origin; else -1.
int OpenCopy(const std::string& path, const std::string& origin) {
    const int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return -1;
    if (IsCopyName(NameOf(path)) && IsWritersFile(handle) && HasOrigin(handle, origin) && StillNamed(path, handle))
        return handle;
    close(handle);
    return -1;
}

// Each copy of the file's previous content at the place, open for reading,
// handed to found with its name and state; found closes it. A copy that
// another file of the same name left (one that was removed since) is none
// of this file's.
template <class Found>
void ForEachCopy(const std::string& place, const std::string& origin, const Found& found) {
    for (const std::string& name : WritersNamesIn(FolderOf(place), CopyPrefix(place))) {
        const int handle = OpenCopy(name, origin);
        struct stat st {};
        if (handle >= 0 && fstat(handle, &st) == 0)
            found(name, handle, st);
        if (handle >= 0)
            close(handle);
    }
}

// While a file is written in place, it records where the copy of its
// previous content is, so that a save through any of its names, or with
// another cache folder, finds that copy rather than copy what the file holds.
constexpr char kCopyRecord[] = "user.kavrin.copy-at";

void RecordCopy(int file, const std::string& copy) { fsetxattr(file, kCopyRecord, copy.data(), copy.size(), 0); }

std::string RecordedCopy(int file) {
    char path[PATH_MAX];
    const ssize_t size = fgetxattr(file, kCopyRecord, path, sizeof path);
    return size > 0 ? std::string(path, static_cast<size_t>(size)) : std::string();
}

void ForgetCopy(int file) { fremovexattr(file, kCopyRecord); }

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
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

}  // namespace

TPreviousContent::TPreviousContent(std::string path, int handle, bool takenNow)
    : FPath(std::move(path)), FHandle(handle), FTakenNow(takenNow) {}

TPreviousContent::~TPreviousContent() { close(FHandle); }

std::unique_ptr<TPreviousContent> TPreviousContent::Keep(int handle, const std::string& path) {
    const std::string origin = OriginOf(handle);
    if (origin.empty())
        return nullptr;
    std::unique_ptr<TPreviousContent> copy = Recorded(handle, origin);
    if (!copy)
        copy = Left(path, origin);
    if (!copy)
        copy = Take(handle, path, origin);
    if (!copy) {
        const int besideFailure = errno;
        const std::string cache = CacheFolder(true);
        if (cache.empty()) {
            errno = besideFailure;
            return nullptr;
        }
        copy = Take(handle, CachePlace(cache, path), origin);
    }
    if (copy)
        RecordCopy(handle, copy->Path());
    return copy;
}

// The copy that the file records, where it is still there and the file's.
std::unique_ptr<TPreviousContent> TPreviousContent::Recorded(int file, const std::string& origin) {
    const std::string path = RecordedCopy(file);
    const int handle = path.empty() ? -1 : OpenCopy(path, origin);
    if (handle < 0)
        return nullptr;
    return std::unique_ptr<TPreviousContent>(new TPreviousContent(path, handle, false));
}

// The newest whole copy of the file, where interrupted writes left any.
std::unique_ptr<TPreviousContent> TPreviousContent::Left(const std::string& path, const std::string& origin) {
    std::string newest;
    timespec newestTime{};
    int newestHandle = -1;
    for (const std::string& place : CopyPlaces(path))
        ForEachCopy(place, origin, [&](const std::string& name, int handle, const struct stat& st) {
            if (newestHandle >= 0 && !Later(st.st_mtim, newestTime))
                return;
            const int kept = dup(handle);
            if (kept < 0)
                return;
            if (newestHandle >= 0)
                close(newestHandle);
            newest = name;
            newestTime = st.st_mtim;
            newestHandle = kept;
        });
    if (newestHandle < 0)
        return nullptr;
    return std::unique_ptr<TPreviousContent>(new TPreviousContent(newest, newestHandle, false));
}

// A new copy at the place, named only once it is whole and synced.
std::unique_ptr<TPreviousContent> TPreviousContent::Take(int handle, const std::string& place,
                                                         const std::string& origin) {
    const std::string prefix = CopyPrefix(place);
    if (!NameFits(FolderOf(place), prefix)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    TSiblingFile copy(place);
    // An unfinished copy goes with its file.
    if (copy.Handle() < 0 || !CopyContent(handle, copy.Handle()))
        return nullptr;
    RecordOrigin(copy.Handle(), origin);
    if (fsync(copy.Handle()) != 0 || !copy.TakeName(prefix))
        return nullptr;
    // The copy's name must last before the file is emptied.
    SyncFolder(FolderOf(place));
    const int kept = dup(copy.Handle());
    if (kept < 0) {
        const TErrnoKeeper keep;
        unlink(copy.Path().c_str());
        return nullptr;
    }
    return std::unique_ptr<TPreviousContent>(new TPreviousContent(copy.Path(), kept, true));
}

bool TPreviousContent::PutBack(int handle) const {
    return ftruncate(handle, 0) == 0 && CopyContent(FHandle, handle) && fsync(handle) == 0;
}

void TPreviousContent::Remove(int file) const {
    unlink(FPath.c_str());
    ForgetCopy(file);
}

void RemoveCopies(const std::string& path, int handle) {
    const std::string origin = OriginOf(handle);
    if (origin.empty())
        return;
    if (const std::string recorded = RecordedCopy(handle); !recorded.empty())
        if (const int copy = OpenCopy(recorded, origin); copy >= 0) {
            unlink(recorded.c_str());
            close(copy);
        }
    for (const std::string& place : CopyPlaces(path)) {
        RemoveLeftoverSiblings(place);
        ForEachCopy(place, origin, [](const std::string& name, int, const struct stat&) { unlink(name.c_str()); });
    }
    ForgetCopy(handle);
}

}  // namespace platform
