// The shared-memory objects behind the named objects: their names, their
// life (a shared lock per holder; the last one removes the name, and an
// object that nobody holds is stale; a new one is named only once it is
// whole), and the small control blocks of the mutex and the event. It
// trusts the object only once it is the user's own; a block's bytes are any
// process's writing, and the object may be cut short at any time, so every
// access to a block is guarded.

#include "platform/base/SharedSegment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/base/ErrnoKeeper.h"
#include "platform/base/SiblingFile.h"

namespace platform {

std::string KernelObjectPath(const std::string& name) {
    const char* ns = std::getenv("KAVRIN_OBJECT_NAMESPACE");
    return "/" + std::string(ns ? ns : "") + name;
}

namespace {

bool SameObject(int fd, const std::string& path) {
    const int other = shm_open(path.c_str(), O_RDONLY, 0);
    if (other < 0)
        return false;
    struct stat a{}, b{};
    const bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino;
    close(other);
    return same;
}

// Removes the name when it still leads to that object and no process holds
// the object any more: an exclusive lock taken on a fresh open file (the
// same test as an opener's for an object left behind).
void RemoveIfUnused(const std::string& path, dev_t device, ino_t inode) {
    const int probe = shm_open(path.c_str(), O_RDONLY, 0);
    if (probe < 0)
        return;
    struct stat st{};
    if (fstat(probe, &st) == 0 && st.st_dev == device && st.st_ino == inode && flock(probe, LOCK_EX | LOCK_NB) == 0 &&
        SameObject(probe, path))
        shm_unlink(path.c_str());
    close(probe);
}

bool OwnedByUs(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && st.st_uid == geteuid();
}

// Where the C library's shm_open keeps the objects.
constexpr char kObjectFolder[] = "/dev/shm";

std::string ObjectFile(const std::string& path) {
    return kObjectFolder + path;
}

// The object under the name, held by us too; -1 with errno set, ENOENT when
// there is none, or none any more: it was left behind by a killed process
// (and goes now), or its last holder removed it while we opened it.
int OpenHeld(const std::string& path) {
    const int fd = shm_open(path.c_str(), O_RDWR, 0);
    if (fd < 0)
        return -1;
    if (!OwnedByUs(fd)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: left behind by a process that was killed.
        // It goes, as it would have gone with its last holder.
        if (SameObject(fd, path))
            shm_unlink(path.c_str());
        close(fd);
        errno = ENOENT;
        return -1;
    }
    if (flock(fd, LOCK_SH) != 0) {
        TErrnoKeeper keep;
        close(fd);
        return -1;
    }
    if (!SameObject(fd, path)) {
        close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

// Removes a temporary name that a creator killed before it named its object
// left, once nobody holds that object: the user's own, and still under the
// name (as the removal of an object left behind asks).
void RemoveIfUnheld(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (OwnedByUs(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(file, fd))
        unlink(file.c_str());
    close(fd);
}

void RemoveLeftoverTemporaryNames(const std::string& file) {
    for (const std::string& leftover : WritersNamesIn(kObjectFolder, NewFilePrefix(file)))
        RemoveIfUnheld(leftover);
}

// A new object of ours that nobody can open yet, held as every holder holds
// its object, so that nobody takes it for one left behind; -1 with errno set
// when none can be made. It has no name where /proc lets us give it one
// later (O_TMPFILE); elsewhere it has a temporary one (temporaryName) of the
// new files' form, which nobody opens as the object.
int MakeHiddenObject(const std::string& file, std::string& temporaryName) {
    temporaryName.clear();
    if (const int fd = CreateUnnamedFile(kObjectFolder, O_RDWR, 0600); fd >= 0) {
        if (flock(fd, LOCK_SH) == 0)
            return fd;
        TErrnoKeeper keep;
        close(fd);
        return -1;
    }
    // Only creators that come this way leave temporary names, and the
    // folder may be large: the next one of them clears them up.
    RemoveLeftoverTemporaryNames(file);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = std::string(kObjectFolder) + "/" + NewFilePrefix(file) + "XXXXXX";
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // Until it is held, another creator may take it for a leftover; then
        // it is gone, and another name is tried.
        if (flock(fd, LOCK_SH) == 0 && StillNamed(name, fd)) {
            temporaryName = std::move(name);
            return fd;
        }
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Gives the object its name where nothing has it yet (EEXIST otherwise).
bool NameObject(int fd, const std::string& temporaryName, const std::string& file) {
    return temporaryName.empty() ? NameUnnamedFile(fd, file) : link(temporaryName.c_str(), file.c_str()) == 0;
}

}  // namespace

std::unique_ptr<TSharedSegment> TSharedSegment::Acquire(const std::string& name, TOpenMode mode, uint64_t size,
                                                         const TPrepare& prepare, bool& created) {
    const std::string path = KernelObjectPath(name);
    // A few rounds cover the short time in which a closing last holder
    // removes the name under a new opener, and creators that meet.
    for (int round = 0; round < 100; ++round) {
        created = false;
        if (const int fd = OpenHeld(path); fd >= 0)
            return std::unique_ptr<TSharedSegment>(new TSharedSegment(fd, path));
        if (errno != ENOENT || mode == TOpenMode::omOpen)
            return nullptr;
        if (auto segment = Create(path, size, prepare)) {
            created = true;
            return segment;
        }
        if (errno != EEXIST)
            return nullptr;
        // Another creator named its object first: that one is opened.
    }
    errno = EAGAIN;
    return nullptr;
}

std::unique_ptr<TSharedSegment> TSharedSegment::Create(const std::string& path, uint64_t size,
                                                        const TPrepare& prepare) {
    const std::string file = ObjectFile(path);
    std::string temporaryName;
    const int fd = MakeHiddenObject(file, temporaryName);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<TSharedSegment> segment(new TSharedSegment(fd, ""));
    const bool named = ftruncate(fd, off_t(size)) == 0 && (!prepare || prepare(*segment)) &&
                       NameObject(fd, temporaryName, file);
    if (!temporaryName.empty()) {
        TErrnoKeeper keep;
        unlink(temporaryName.c_str());  // while we hold it, so nobody else's goes
    }
    if (!named)
        return nullptr;
    segment->FPath = path;
    return segment;
}

TSharedSegment::TSharedSegment(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {
    struct stat st{};
    if (fstat(fd, &st) == 0) {
        FDevice = st.st_dev;
        FInode = st.st_ino;
    }
}

TSharedSegment::~TSharedSegment() {
    TErrnoKeeper keep;
    FBlockGuard.reset();
    if (FBlock)
        munmap(FBlock, FBlockLength);
    // Our lock belongs to the open file, which a forked child (or its
    // parent) may share: acting on it would decide for them too. Converting
    // it to an exclusive one succeeds when no other open file holds the
    // object, with the sharer still using it, and a conversion that fails
    // has dropped the shared lock already (it is no atomic step). So the
    // descriptor goes first, which leaves the lock to whoever shares the
    // open file, and a fresh one asks whether anyone still holds the object.
    close(FFd);
    if (!FPath.empty())
        RemoveIfUnused(FPath, FDevice, FInode);
}

uint64_t TSharedSegment::Size() const {
    struct stat st{};
    return fstat(FFd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

void* TSharedSegment::MapBlock(size_t length) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    FBlock = p;
    FBlockLength = length;
    FBlockGuard = std::make_unique<TMappingGuard>(p, length);
    if (!FBlockGuard->Registered()) {
        errno = ENOMEM;
        return nullptr;
    }
    return p;
}

namespace {

constexpr uint32_t BlockReady = 0x4B415652;  // set last by the creator

// Sets up the control block of a new segment, before it has its name.
bool SetUpBlock(TSharedSegment& segment, size_t size, const std::function<void(void*)>& init) {
    void* block = segment.MapBlock(size);
    if (!block)
        return false;
    TGuardedAccess access{segment.BlockGuard()};
    init(block);
    static_cast<TBlockHeader*>(block)->Ready.store(BlockReady, std::memory_order_release);
    return true;
}

// Maps the control block of a segment that its creator set up whole before
// naming it: one that is short or not ready never will be.
bool AttachBlock(TSharedSegment& segment, size_t size) {
    if (segment.Size() < size) {
        errno = EAGAIN;
        return false;
    }
    void* block = segment.MapBlock(size);
    if (!block)
        return false;
    TGuardedAccess access{segment.BlockGuard()};
    if (static_cast<TBlockHeader*>(block)->Ready.load(std::memory_order_acquire) != BlockReady) {
        errno = segment.BlockBroken() ? EFAULT : EAGAIN;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TSharedSegment> AcquireSync(const std::string& name, bool create, size_t size,
                                            const std::function<void(void*)>& init, bool& created) {
    auto segment = TSharedSegment::Acquire(
        name, create ? TSharedSegment::TOpenMode::omOpenOrCreate : TSharedSegment::TOpenMode::omOpen, size,
        [&](TSharedSegment& fresh) { return SetUpBlock(fresh, size, init); }, created);
    if (!segment || (!created && !AttachBlock(*segment, size)))
        return nullptr;
    return segment;
}

}  // namespace platform
