#include "platform/base/PreviousContent.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/ErrnoKeeper.h"
#include "platform/base/FileIO.h"
#include "platform/base/KeyedHash.h"
#include "platform/base/SiblingFile.h"

namespace platform {

namespace {

// ---- places ----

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

// The file's name from the root, through no link in its folder's path, so
// that it means the same from any folder.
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

// The most that a copy's tag takes before its random part: the file's
// identity (five numbers), the new content's size and hash, in hexadecimal
// digits with their separators, and the "-" before the six random letters.
constexpr size_t kMaxTagSize = (8 + 1 + 8 + 1 + 16 + 1 + 16 + 1 + 8) + (1 + 16 + 1 + 16) + 1;
constexpr size_t kRandomPartSize = 6;

// Where the file's copies go in the cache folder, named as a file of its
// own would be: the file's name and a key of its full path. The key's hash
// has a fixed key of its own, so that the same file has the same key in
// every run.
std::string CachePlace(const std::string& cache, const std::string& path) {
    TSipHash24 hash{TSipKey{}};
    hash.Add(FullPath(path));
    char key[18];
    std::snprintf(key, sizeof key, ".%016llx", static_cast<unsigned long long>(hash.Value()));
    const size_t room = NAME_MAX - CopyPrefix("").size() - kMaxTagSize - kRandomPartSize - (sizeof key - 1);
    return cache + "/" + Shortened(NameOf(path), room) + key;
}

// Where copies go in the cache folder that any name of the file must find:
// named after the file's identity alone. A file system that keeps no
// attributes has no record to lead a save through another of the file's
// names to its copy.
std::string IdentityPlace(const std::string& cache, const std::string& identity) { return cache + "/" + identity; }

// Where copies of the earlier form lie, each named as a target of its own:
// beside the file, and in the cache folder where there is one. (They record
// their file in an attribute, so none was ever taken under the identity.)
std::vector<std::string> EarlierFormPlaces(const std::string& path) {
    std::vector<std::string> places{path};
    if (const std::string cache = CacheFolder(false); !cache.empty())
        places.push_back(CachePlace(cache, path));
    return places;
}

// ---- names ----

// What tells the file open at handle from every other: its device, its
// number and the moment it was made, since a number goes to a new file once
// the old one is gone. Where the file system keeps no such moment, the
// file's handle (name_to_handle_at) stands in for it: it carries the
// generation that the file system gives each new file of a number.
struct TIdentity {
    unsigned Major = 0, Minor = 0;
    unsigned long long Number = 0;
    long long BornSeconds = 0;  // 0 where unknown
    unsigned BornNanoseconds = 0;
    unsigned long long Made = 0;  // the moment, or the hash of the handle
};

// The hash of the file's handle; 0 where the file system gives none.
unsigned long long HandleHash(int handle) {
    union {
        file_handle Handle;
        char Room[sizeof(file_handle) + MAX_HANDLE_SZ];
    } made{};
    made.Handle.handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (name_to_handle_at(handle, "", &made.Handle, &mount, AT_EMPTY_PATH) != 0)
        return 0;
    TSipHash13 hash{TSipKey{}};
    hash.Add(std::string_view(reinterpret_cast<const char*>(&made.Handle.handle_type), sizeof made.Handle.handle_type));
    hash.Add(std::string_view(reinterpret_cast<const char*>(made.Handle.f_handle), made.Handle.handle_bytes));
    return hash.Value();
}

bool IdentityFields(int handle, TIdentity& identity) {
    struct statx st {};
    if (statx(handle, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) == 0) {
        const bool born = (st.stx_mask & STATX_BTIME) != 0;
        identity = {st.stx_dev_major, st.stx_dev_minor, static_cast<unsigned long long>(st.stx_ino),
                    born ? static_cast<long long>(st.stx_btime.tv_sec) : 0LL, born ? st.stx_btime.tv_nsec : 0u, 0};
    } else {
        struct stat old {};
        if (fstat(handle, &old) != 0)
            return false;
        identity = {major(old.st_dev), minor(old.st_dev), static_cast<unsigned long long>(old.st_ino), 0, 0, 0};
    }
    identity.Made = identity.BornSeconds != 0 || identity.BornNanoseconds != 0
                        ? static_cast<unsigned long long>(identity.BornSeconds)
                        : HandleHash(handle);
    return true;
}

// Whether the moment, or the handle, tells the file from every other that
// had its number: without either, the number means this file only on this
// device.
bool TellsFilesApart(const TIdentity& id) { return id.Made != 0 || id.BornNanoseconds != 0; }

// The identity as copies' names carry it. It leaves out what a move, another
// mount point or a reboot that renumbers the disks changes: the device,
// wherever the number and the moment (or the handle) tell the file apart
// without it. A file system that gives neither keeps the device in it.
std::string IdentityOf(int handle) {
    TIdentity id;
    if (!IdentityFields(handle, id))
        return {};
    char text[80];
    if (TellsFilesApart(id))
        std::snprintf(text, sizeof text, "%llx.%llx.%x", id.Number, id.Made, id.BornNanoseconds);
    else
        std::snprintf(text, sizeof text, "%x.%x.%llx.0.0", id.Major, id.Minor, id.Number);
    return text;
}

// The same, as the copies of an earlier form record it in an attribute.
std::string EarlierOriginOf(int handle) {
    TIdentity id;
    if (!IdentityFields(handle, id))
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "%x:%x:%llu:%lld.%09u", id.Major, id.Minor, id.Number, id.BornSeconds,
                  id.BornNanoseconds);
    return text;
}

std::string Hex(uint64_t number) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(number));
    return digits;
}

// What a copy's name says after its prefix ("IDENTITY.SIZE.HASH-XXXXXX").
struct TCopyTag {
    std::string Identity;
    TContentDigest NewContent;
};

// The part of a copy's name before its random part, from a prefix.
std::string TaggedPrefix(const std::string& prefix, const std::string& identity, const TContentDigest& content) {
    return prefix + identity + "." + Hex(content.Size) + "." + Hex(content.Hash) + "-";
}

// The tag of a name that is prefix, a tag and a random part; none when the
// name is no such copy's. Copies named before identities left out the
// device carry it first: it is dropped where the rest tells the file apart.
std::optional<TCopyTag> TagOf(const std::string& name, const std::string& prefix) {
    const size_t dash = name.rfind('-');
    if (name.compare(0, prefix.size(), prefix) != 0 || dash == std::string::npos || dash < prefix.size() ||
        !IsWritersName(name, name.substr(0, dash + 1)))
        return std::nullopt;
    std::vector<std::string> fields(1);
    for (size_t at = prefix.size(); at < dash; ++at) {
        const char c = name[at];
        if (c == '.')
            fields.emplace_back();
        else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
            fields.back() += c;
        else
            return std::nullopt;
    }
    if (fields.size() != 5 && fields.size() != 7)
        return std::nullopt;
    for (const std::string& field : fields)
        if (field.empty() || field.size() > 16)
            return std::nullopt;
    const size_t size = fields.size() - 2;
    const bool withDevice = size == 5 && (fields[3] != "0" || fields[4] != "0");
    TCopyTag tag;
    for (size_t i = withDevice ? 2 : 0; i < size; ++i)
        tag.Identity += (tag.Identity.empty() ? "" : ".") + fields[i];
    tag.NewContent = {std::strtoull(fields[size].c_str(), nullptr, 16),
                      std::strtoull(fields[size + 1].c_str(), nullptr, 16)};
    return tag;
}

// The tag of any copy's name, whatever its target.
std::optional<TCopyTag> TagOf(const std::string& name) {
    const size_t infix = name.rfind(kCopyInfix);
    if (infix == std::string::npos || infix == 0 || name[0] != '.')
        return std::nullopt;
    return TagOf(name, name.substr(0, infix + sizeof kCopyInfix - 1));
}

// The copies of the file of that identity, with their tags: beside the
// file, and in the cache folder, whatever the file's name or full path was
// when they were taken, so that they are found after the file's folder, or
// its disk, went elsewhere.
std::vector<std::pair<std::string, TCopyTag>> CopiesOf(const std::string& path, const std::string& identity) {
    std::vector<std::pair<std::string, TCopyTag>> copies;
    std::vector<std::string> folders{FolderOf(path)};
    if (const std::string cache = CacheFolder(false); !cache.empty() && cache != folders[0])
        folders.push_back(cache);
    for (const std::string& folder : folders)
        for (const std::string& name : NamesIn(folder, "."))
            if (std::optional<TCopyTag> tag = TagOf(NameOf(name)); tag && tag->Identity == identity)
                copies.emplace_back(name, *tag);
    return copies;
}

// ---- the file's record ----

// While a file is written in place, it records where the copy of its
// previous content is: empty while the write is prepared and nothing has
// changed yet, then the copy's full path until the write commits. A save or
// load through any of its names, or with another cache folder, finds it.
constexpr char kCopyRecord[] = "user.kavrin.copy-at";

bool RecordCopy(int file, const std::string& copy) {
    return fsetxattr(file, kCopyRecord, copy.data(), copy.size(), 0) == 0;
}

// The record, when the file has one; else false, with errno ENOTSUP where
// the file system keeps no attributes.
bool ReadRecord(int file, std::string& copy) {
    char path[PATH_MAX];
    const ssize_t size = fgetxattr(file, kCopyRecord, path, sizeof path);
    if (size < 0)
        return false;
    copy.assign(path, static_cast<size_t>(size));
    return true;
}

void ForgetCopy(int file) { fremovexattr(file, kCopyRecord); }

// Where the copy that a record names may be now: under its recorded name
// beside the file, at the recorded path, or in the cache folder, since a
// crash may bring a move of the file's folder, or its disk mounted
// elsewhere, before the next open. The copy beside the file comes first: a
// disk copied block for block, mounted beside its original, has files of
// the original's identities whose records lead to the original's copies,
// and each must be settled from its own.
std::vector<std::string> RecordedPlaces(const std::string& record, const std::string& filePath) {
    const std::string name = NameOf(record);
    std::vector<std::string> places{FolderOf(filePath) + "/" + name, record};
    if (const std::string cache = CacheFolder(false); !cache.empty())
        places.push_back(cache + "/" + name);
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// ---- content ----

// The file at path, open for reading, when it is a copy that a writer of
// this user made; else -1 with errno set (ENOENT when there is none, or
// only a file that is no writer's).
int OpenCopy(const std::string& path) {
    const int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return -1;
    struct stat st {};
    int error = 0;
    if (fstat(handle, &st) != 0 || st.st_uid != geteuid())
        error = EACCES;  // another user's copy is theirs to put back
    else if (!IsWritersFile(handle) || !StillNamed(path, handle))
        error = ENOENT;
    if (error == 0)
        return handle;
    close(handle);
    errno = error;
    return -1;
}

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// A new handle of the same open file, at the start of its content.
int Reopened(int handle) {
    const int copy = dup(handle);
    if (copy >= 0 && lseek(copy, 0, SEEK_SET) != 0) {
        const TErrnoKeeper keep;
        close(copy);
        return -1;
    }
    return copy;
}

}  // namespace

bool DigestOf(int handle, TContentDigest& digest) {
    // A fixed key, as the digest must mean the same to every process; the
    // hash guards against a file cut short or mixed, not against an attacker,
    // who could write the file anyway.
    TSipHash13 hash{TSipKey{}};
    char buffer[65536];
    uint64_t size = 0;
    for (;;) {
        const ssize_t count = pread(handle, buffer, sizeof buffer, static_cast<off_t>(size));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        hash.Add(std::string_view(buffer, static_cast<size_t>(count)));
        size += static_cast<uint64_t>(count);
    }
    digest = {size, hash.Value()};
    return true;
}

// ---- TPreviousContent ----

TPreviousContent::TPreviousContent(std::string place, std::string path, int handle)
    : FPlace(std::move(place)), FPath(std::move(path)), FHandle(handle) {}

TPreviousContent::~TPreviousContent() { close(FHandle); }

std::unique_ptr<TPreviousContent> TPreviousContent::Take(int file, const std::string& path) {
    const std::string identity = IdentityOf(file);
    struct stat st {};
    if (identity.empty() || fstat(file, &st) != 0)
        return nullptr;
    // A file system that keeps attributes must keep this one, or a reader
    // could not tell the write from a finished one.
    const bool recorded = RecordCopy(file, "");
    if (!recorded && errno != ENOTSUP)
        return nullptr;
    std::unique_ptr<TPreviousContent> copy;
    const bool anyName = !recorded && st.st_nlink > 1;
    const std::string cache = anyName ? CacheFolder(true) : std::string();
    if (!cache.empty())
        copy = TakeAt(file, IdentityPlace(cache, identity), identity);
    if (!copy)
        copy = TakeAt(file, path, identity);
    if (!copy) {
        const int besideFailure = errno;
        if (const std::string folder = CacheFolder(true); !folder.empty())
            copy = TakeAt(file, CachePlace(folder, path), identity);
        else
            errno = besideFailure;
    }
    if (!copy) {
        const TErrnoKeeper keep;
        ForgetCopy(file);
    }
    return copy;
}

// A copy at the place, whole and synced; an unfinished one goes with its
// writer.
std::unique_ptr<TPreviousContent> TPreviousContent::TakeAt(int file, const std::string& place,
                                                           const std::string& identity) {
    if (!NameFits(FolderOf(place), CopyPrefix(place) + std::string(kMaxTagSize, 'x'))) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    auto unnamed = std::make_unique<TSiblingFile>(place);
    if (unnamed->Handle() < 0 || !CopyAll(file, unnamed->Handle()) || fsync(unnamed->Handle()) != 0)
        return nullptr;
    const int handle = dup(unnamed->Handle());
    if (handle < 0)
        return nullptr;
    std::unique_ptr<TPreviousContent> copy(new TPreviousContent(place, std::string(), handle));
    copy->FIdentity = identity;
    copy->FUnnamed = std::move(unnamed);
    return copy;
}

// The file records the copy's name before the copy takes it, so that no
// copy of the file is ever named that the file does not lead to: a save or
// load through any of the file's names finds and settles it.
bool TPreviousContent::Publish(int file, const TContentDigest& newContent) {
    bool recorded = false;
    const auto record = [&](const std::string& name) {
        recorded = RecordCopy(file, FullPath(name));
        return recorded || errno == ENOTSUP;
    };
    if (!FUnnamed || !FUnnamed->TakeName(TaggedPrefix(CopyPrefix(FPlace), FIdentity, newContent), record))
        return false;
    FPath = FullPath(FUnnamed->Path());
    FUnnamed.reset();
    // The copy's name, and the file's record of it, must last before the
    // file is emptied.
    SyncFolder(FolderOf(FPath));
    if (!recorded || fsync(file) == 0)
        return true;
    const TErrnoKeeper keep;
    unlink(FPath.c_str());
    FPath.clear();
    return false;
}

bool TPreviousContent::PutBack(int file) const {
    return ftruncate(file, 0) == 0 && CopyAll(FHandle, file) && fdatasync(file) == 0;
}

// The copy goes first: a record that leads to no copy tells of a write
// that has ended.
void TPreviousContent::Remove(int file) const {
    if (!FPath.empty())
        unlink(FPath.c_str());
    ForgetCopy(file);
}

// ---- TInterruptedWrite ----

TInterruptedWrite::TInterruptedWrite(int file, const std::string& path) : FFilePath(path) {
    std::string record;
    if (ReadRecord(file, record)) {
        // An empty record: the write was prepared, and nothing changed.
        if (!record.empty())
            FindRecorded(file, record);
    } else if (errno == ENOTSUP) {
        FindByName(file, path);
    }
}

TInterruptedWrite::~TInterruptedWrite() = default;

void TInterruptedWrite::FindRecorded(int file, const std::string& record) {
    FFound = true;
    FCopyPath = record;
    const std::string name = NameOf(record);
    const std::optional<TCopyTag> tag = TagOf(name);
    // A copy of the earlier form records its file in an attribute, and not
    // the new content.
    const bool earlier = !tag && IsCopyName(name);
    // A record that names no copy at all tells of no write.
    if (!tag && !earlier) {
        FOthers = true;
        return;
    }
    // What the write was to leave in the file is known from the name alone,
    // also to a reader who may not open the copy.
    if (tag)
        FNewContent = tag->NewContent;
    // A record of another file's write came with the content of that file:
    // this file was copied from it while the write was unsettled (a copy
    // that kept attributes, a backup restored, a move to another file
    // system, which copies), and holds what that file held then.
    const bool othersWrite = tag && tag->Identity != IdentityOf(file);
    const std::string beside = FolderOf(FFilePath) + "/" + name;
    FCopyError = ENOENT;
    for (const std::string& place : RecordedPlaces(record, FFilePath)) {
        const int handle = OpenCopy(place);
        if (handle < 0) {
            if (FCopyError == ENOENT)
                FCopyError = errno;
            continue;
        }
        if (earlier && !HasOrigin(handle, EarlierOriginOf(file))) {
            close(handle);
            continue;
        }
        // Named as the record names it where that is the same file: by its
        // full path, whatever name the file was reached by.
        FCopyPath = place != record && StillNamed(record, handle) ? record : place;
        FCopy.reset(new TPreviousContent(std::string(), FCopyPath, handle));
        // Such a file's copy came along with it where it lies beside it under
        // the file's own name; any other is still the other file's, which
        // only lends its content.
        FLentCopy = othersWrite && !(place == beside && name.rfind(CopyPrefix(FFilePath), 0) == 0);
        return;
    }
    // Nor does an earlier form's record without its copy: nothing tells
    // whether that write ended.
    FOthers = earlier && FCopyError == ENOENT;
}

// Where the file system keeps no attributes, a copy of the file's that is
// there is a write that did not commit: the newest one.
void TInterruptedWrite::FindByName(int file, const std::string& path) {
    const std::string identity = IdentityOf(file);
    if (identity.empty())
        return;
    timespec newest{};
    for (const auto& [name, tag] : CopiesOf(path, identity)) {
        const int handle = OpenCopy(name);
        struct stat st {};
        if (handle < 0 || fstat(handle, &st) != 0 || (FCopy && !Later(st.st_mtim, newest))) {
            if (handle >= 0)
                close(handle);
            continue;
        }
        FFound = true;
        FCopyPath = name;
        FNewContent = tag.NewContent;
        FCopy.reset(new TPreviousContent(std::string(), name, handle));
        newest = st.st_mtim;
    }
}

bool TInterruptedWrite::HoldsNewContent(int file) const {
    struct stat st {};
    TContentDigest digest;
    return FNewContent && fstat(file, &st) == 0 && static_cast<uint64_t>(st.st_size) == FNewContent->Size &&
           DigestOf(file, digest) && digest == *FNewContent;
}

// A write commits only where the file holds its whole new content: a copy
// that is not found (its disk is not there, its user removed it) leaves the
// write unsettled rather than the torn file taken for a whole one, and no
// copy of the file's goes before the file holds one whole version.
bool TInterruptedWrite::Settle(int writable) {
    if (!FFound)
        return true;
    if (FOthers || HoldsNewContent(writable)) {
        if (FCopy && !FLentCopy)
            FCopy->Remove(writable);
        else
            ForgetCopy(writable);
    } else if (!FCopy) {
        errno = FCopyError;
        return false;
    } else if (!FCopy->PutBack(writable)) {
        return false;
    } else if (FLentCopy) {
        ForgetCopy(writable);
    } else {
        FCopy->Remove(writable);
    }
    // A file system without records knows a write by its copy alone: none
    // of its copies may stay.
    const TErrnoKeeper keep;
    RemoveCopies(FFilePath, writable);
    FFound = false;
    return true;
}

int TInterruptedWrite::WholeVersion(int file) const {
    if (!FFound || FOthers || HoldsNewContent(file))
        return Reopened(file);
    if (FCopy)
        return Reopened(FCopy->Handle());
    errno = FCopyError;
    return -1;
}

bool TInterruptedWrite::CopyMissing() const { return FFound && !FOthers && !FCopy && FCopyError == ENOENT; }

// ---- clean-up ----

void RemoveCopies(const std::string& path, int handle) {
    const std::string identity = IdentityOf(handle);
    if (identity.empty())
        return;
    std::string recorded;
    if (ReadRecord(handle, recorded) && !recorded.empty())
        if (const std::optional<TCopyTag> tag = TagOf(NameOf(recorded)); tag && tag->Identity == identity)
            if (const int copy = OpenCopy(recorded); copy >= 0) {
                unlink(recorded.c_str());
                close(copy);
            }
    for (const auto& [name, tag] : CopiesOf(path, identity))
        if (const int copy = OpenCopy(name); copy >= 0) {
            unlink(name.c_str());
            close(copy);
        }
    // What killed writers left in the cache folder, whatever full path their
    // file had then.
    RemoveLeftoverSiblings(path);
    if (const std::string cache = CacheFolder(false); !cache.empty())
        RemoveLeftoversIn(cache);
    const std::string earlierOrigin = EarlierOriginOf(handle);
    for (const std::string& place : EarlierFormPlaces(path)) {
        // Copies of the earlier form: by the origin that they record.
        for (const std::string& name : WritersNamesIn(FolderOf(place), CopyPrefix(place)))
            if (const int copy = OpenCopy(name); copy >= 0) {
                if (HasOrigin(copy, earlierOrigin))
                    unlink(name.c_str());
                close(copy);
            }
    }
    ForgetCopy(handle);
}

}  // namespace platform
