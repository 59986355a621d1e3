// The shared-memory objects behind the named objects: their names, their
// life (a shared lock per holder; the last one removes the name, and an
// object that nobody holds is stale), and the small control blocks of the
// mutex and the event. It trusts the object only once it is the user's own;
// a block's bytes are any process's writing, and the object may be cut
// short at any time, so every access to a block is guarded.

#include "platform/base/SharedSegment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/ErrnoKeeper.h"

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

void SleepBriefly() {
    timespec pause{0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
}

}  // namespace

std::unique_ptr<TSharedSegment> TSharedSegment::Acquire(const std::string& name, TOpenMode mode, uint64_t size,
                                                         bool& created) {
    const std::string path = KernelObjectPath(name);
    // A few rounds cover the short time in which a closing last holder
    // removes the name under a new opener.
    for (int round = 0; round < 100; ++round) {
        created = false;
        int fd = -1;
        if (mode == TOpenMode::omOpenOrCreate) {
            fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            created = fd >= 0;
            if (fd < 0 && errno != EEXIST)
                return nullptr;
        }
        if (fd < 0)
            fd = shm_open(path.c_str(), O_RDWR, 0);
        if (fd < 0) {
            if (errno == ENOENT && mode == TOpenMode::omOpenOrCreate)
                continue;
            return nullptr;
        }
        if (!OwnedByUs(fd)) {
            close(fd);
            errno = EACCES;
            return nullptr;
        }
        if (!created && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: left behind by a process that was killed.
            // It goes, as it would have gone with its last holder.
            if (SameObject(fd, path))
                shm_unlink(path.c_str());
            close(fd);
            if (mode == TOpenMode::omOpen) {
                errno = ENOENT;
                return nullptr;
            }
            continue;
        }
        if (flock(fd, LOCK_SH) != 0) {
            TErrnoKeeper keep;
            close(fd);
            return nullptr;
        }
        // Removed (as stale or by its last holder) while we opened it:
        // start again.
        if (!SameObject(fd, path)) {
            close(fd);
            if (mode == TOpenMode::omOpen) {
                errno = ENOENT;
                return nullptr;
            }
            continue;
        }
        if (created && ftruncate(fd, off_t(size)) != 0) {
            TErrnoKeeper keep;
            shm_unlink(path.c_str());
            close(fd);
            return nullptr;
        }
        return std::unique_ptr<TSharedSegment>(new TSharedSegment(fd, path));
    }
    errno = EAGAIN;
    return nullptr;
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

// Maps the control block of a segment; a new one is set up by init before
// it is marked ready, and an opener waits a little for a creator that is
// still setting it up.
void* AttachBlock(TSharedSegment& segment, bool created, size_t size, const std::function<void(void*)>& init) {
    if (!created) {
        for (int i = 0; i < 2000 && segment.Size() < size; ++i)
            SleepBriefly();
        if (segment.Size() < size) {
            errno = EAGAIN;
            return nullptr;
        }
    }
    void* block = segment.MapBlock(size);
    if (!block)
        return nullptr;
    TGuardedAccess access{segment.BlockGuard()};
    auto& ready = static_cast<TBlockHeader*>(block)->Ready;
    if (created) {
        init(block);
        ready.store(BlockReady, std::memory_order_release);
        return block;
    }
    for (int i = 0; i < 2000 && ready.load(std::memory_order_acquire) != BlockReady && !segment.BlockBroken(); ++i)
        SleepBriefly();
    if (ready.load(std::memory_order_acquire) != BlockReady) {
        errno = segment.BlockBroken() ? EFAULT : EAGAIN;
        return nullptr;
    }
    return block;
}

}  // namespace

std::unique_ptr<TSharedSegment> AcquireSync(const std::string& name, bool create, size_t size,
                                            const std::function<void(void*)>& init, bool& created) {
    auto segment = TSharedSegment::Acquire(
        name, create ? TSharedSegment::TOpenMode::omOpenOrCreate : TSharedSegment::TOpenMode::omOpen, size,
        created);
    if (!segment || !AttachBlock(*segment, created, size, init))
        return nullptr;
    return segment;
}

}  // namespace platform
