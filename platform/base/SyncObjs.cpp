#include "platform/base/SyncObjs.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

std::string KernelObjectPath(const std::string& name) {
    const char* ns = std::getenv("KAVRIN_OBJECT_NAMESPACE");
    return "/" + std::string(ns ? ns : "") + name;
}

uint32_t GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

namespace {

// Keeps errno across clean-up calls that may overwrite it.
class TErrnoKeeper {
public:
    TErrnoKeeper() : FErrno(errno) {}
    ~TErrnoKeeper() { errno = FErrno; }

private:
    int FErrno;
};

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

void SleepBriefly() {
    timespec pause{0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
}

}  // namespace

// One shared-memory object held open by this process. Every holder keeps a
// shared lock on it; the closer that can turn that into an exclusive lock is
// the last one and removes the name. The kernel drops the locks of a process
// that dies, so a crashed peer never keeps an object alive.
class TSharedSegment {
public:
    enum class TOpenMode { omOpen, omOpenOrCreate };

    // size: the size a new object gets; 0 with omOpen.
    static std::unique_ptr<TSharedSegment> Acquire(const std::string& name, TOpenMode mode,
                                                   uint64_t size, bool& created) {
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

    ~TSharedSegment() {
        TErrnoKeeper keep;
        if (FBlock)
            munmap(FBlock, FBlockLength);
        if (flock(FFd, LOCK_EX | LOCK_NB) == 0 && SameObject(FFd, FPath))
            shm_unlink(FPath.c_str());
        close(FFd);
    }

    int Fd() const { return FFd; }
    void* Block() const { return FBlock; }
    // Leaves the control block mapped for the rest of the process.
    void KeepBlockMapped() { FBlock = nullptr; }

    uint64_t Size() const {
        struct stat st{};
        return fstat(FFd, &st) == 0 ? uint64_t(st.st_size) : 0;
    }

    // Maps the whole object for the life of the segment (the small control
    // blocks of mutex and event).
    void* MapBlock(size_t length) {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
        if (p == MAP_FAILED)
            return nullptr;
        FBlock = p;
        FBlockLength = length;
        return p;
    }

private:
    TSharedSegment(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}

    static bool OwnedByUs(int fd) {
        struct stat st{};
        return fstat(fd, &st) == 0 && st.st_uid == geteuid();
    }

    int FFd;
    std::string FPath;
    void* FBlock = nullptr;
    size_t FBlockLength = 0;
};

namespace {

constexpr uint32_t BlockReady = 0x4B415652;  // set last by the creator

// The control block of a named mutex or event in its shared-memory object.
struct TSyncBlock {
    std::atomic<uint32_t> Ready;
    pthread_mutex_t Mutex;
    pthread_cond_t Cond;
    int32_t Signalled;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);

bool InitBlock(TSyncBlock* block, bool recursive) {
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&ma, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    int rc = pthread_mutex_init(&block->Mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    rc = pthread_cond_init(&block->Cond, &ca);
    pthread_condattr_destroy(&ca);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    block->Signalled = 0;
    return true;
}

// Maps the control block; a new one is initialised (and, for a mutex with an
// initial owner, taken) before it is marked ready, and an opener waits a
// little for a creator that is still setting it up.
TSyncBlock* AttachBlock(TSharedSegment& segment, bool created, bool recursive, bool takeIt) {
    if (!created) {
        for (int i = 0; i < 2000 && segment.Size() < sizeof(TSyncBlock); ++i)
            SleepBriefly();
        if (segment.Size() < sizeof(TSyncBlock)) {
            errno = EAGAIN;
            return nullptr;
        }
    }
    auto* block = static_cast<TSyncBlock*>(segment.MapBlock(sizeof(TSyncBlock)));
    if (!block)
        return nullptr;
    if (created) {
        if (!InitBlock(block, recursive))
            return nullptr;
        if (takeIt)
            pthread_mutex_lock(&block->Mutex);
        block->Ready.store(BlockReady, std::memory_order_release);
        return block;
    }
    for (int i = 0; i < 2000 && block->Ready.load(std::memory_order_acquire) != BlockReady; ++i)
        SleepBriefly();
    if (block->Ready.load(std::memory_order_acquire) != BlockReady) {
        errno = EAGAIN;
        return nullptr;
    }
    return block;
}

TWaitResult LockBlock(TSyncBlock* block) {
    const int rc = pthread_mutex_lock(&block->Mutex);
    if (rc == 0)
        return TWaitResult::wrSignaled;
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&block->Mutex);
        return TWaitResult::wrAbandoned;
    }
    errno = rc;
    return TWaitResult::wrError;
}

std::unique_ptr<TSharedSegment> AcquireSync(const std::string& name, bool create, bool recursive,
                                            bool takeIt, bool& created) {
    auto segment = TSharedSegment::Acquire(
        name, create ? TSharedSegment::TOpenMode::omOpenOrCreate : TSharedSegment::TOpenMode::omOpen,
        sizeof(TSyncBlock), created);
    if (!segment || !AttachBlock(*segment, created, recursive, takeIt))
        return nullptr;
    return segment;
}

TSyncBlock* BlockOf(const std::unique_ptr<TSharedSegment>& segment) {
    return static_cast<TSyncBlock*>(segment->Block());
}

}  // namespace

// ---- TNamedMutex ----

TNamedMutex::TNamedMutex(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted)
    : FSegment(std::move(segment)), FAlreadyExisted(alreadyExisted) {}

TNamedMutex::~TNamedMutex() {
    // The system marks a robust mutex abandoned when its holder ends, but only
    // while the holder still has it mapped. A handle closed by its holder
    // therefore leaves the (small) block mapped, so the mutex stays owned and
    // turns abandoned when the thread ends, instead of staying locked for good.
    if (BlockOf(FSegment)->Mutex.__data.__owner == gettid())
        FSegment->KeepBlockMapped();
}

std::unique_ptr<TNamedMutex> TNamedMutex::Open(const std::string& name) {
    bool created = false;
    auto segment = AcquireSync(name, false, true, false, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(segment), true));
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const std::string& name, bool initialOwner) {
    bool created = false;
    auto segment = AcquireSync(name, true, true, initialOwner, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(segment), !created));
}

TWaitResult TNamedMutex::WaitFor() {
    return LockBlock(BlockOf(FSegment));
}

bool TNamedMutex::Release() {
    const int rc = pthread_mutex_unlock(&BlockOf(FSegment)->Mutex);
    if (rc != 0)
        errno = rc;
    return rc == 0;
}

// ---- TNamedEvent ----

TNamedEvent::TNamedEvent(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted)
    : FSegment(std::move(segment)), FAlreadyExisted(alreadyExisted) {}

TNamedEvent::~TNamedEvent() = default;

std::unique_ptr<TNamedEvent> TNamedEvent::Open(const std::string& name) {
    bool created = false;
    auto segment = AcquireSync(name, false, false, false, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedEvent>(new TNamedEvent(std::move(segment), true));
}

std::unique_ptr<TNamedEvent> TNamedEvent::Create(const std::string& name) {
    bool created = false;
    auto segment = AcquireSync(name, true, false, false, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedEvent>(new TNamedEvent(std::move(segment), !created));
}

bool TNamedEvent::SetEvent() {
    TSyncBlock* block = BlockOf(FSegment);
    if (LockBlock(block) == TWaitResult::wrError)
        return false;
    block->Signalled = 1;
    pthread_cond_signal(&block->Cond);
    pthread_mutex_unlock(&block->Mutex);
    return true;
}

TWaitResult TNamedEvent::WaitFor(uint32_t timeoutMs) {
    TSyncBlock* block = BlockOf(FSegment);
    if (LockBlock(block) == TWaitResult::wrError)
        return TWaitResult::wrError;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    TWaitResult result = TWaitResult::wrTimeout;
    while (!block->Signalled) {
        const int rc = timeoutMs == INFINITE ? pthread_cond_wait(&block->Cond, &block->Mutex)
                                             : pthread_cond_timedwait(&block->Cond, &block->Mutex, &deadline);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&block->Mutex);
        } else if (rc == ETIMEDOUT) {
            break;
        } else if (rc != 0) {
            errno = rc;
            result = TWaitResult::wrError;
            break;
        }
    }
    if (block->Signalled) {
        block->Signalled = 0;
        result = TWaitResult::wrSignaled;
    }
    pthread_mutex_unlock(&block->Mutex);
    return result;
}

// ---- TFileMapping ----

TFileMapping::TFileMapping(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted)
    : FSegment(std::move(segment)), FAlreadyExisted(alreadyExisted) {}

TFileMapping::~TFileMapping() = default;

std::unique_ptr<TFileMapping> TFileMapping::Open(const std::string& name) {
    bool created = false;
    auto segment = TSharedSegment::Acquire(name, TSharedSegment::TOpenMode::omOpen, 0, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TFileMapping>(new TFileMapping(std::move(segment), true));
}

std::unique_ptr<TFileMapping> TFileMapping::Create(const std::string& name, uint64_t size) {
    if (size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    bool created = false;
    auto segment = TSharedSegment::Acquire(name, TSharedSegment::TOpenMode::omOpenOrCreate, size, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TFileMapping>(new TFileMapping(std::move(segment), !created));
}

uint64_t TFileMapping::Size() const {
    return FSegment->Size();
}

std::unique_ptr<TMappedView> TFileMapping::MapView(uint64_t offset, uint64_t length) {
    // Touching a page past the end of a shared-memory object kills the
    // process (SIGBUS), so a view must lie inside the object as it is now.
    const uint64_t size = Size();
    if (length == 0 || offset > size || length > size - offset || length > SIZE_MAX) {
        errno = EINVAL;
        return nullptr;
    }
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t base = offset - offset % page;
    const size_t baseLength = size_t(length + (offset - base));
    void* p = mmap(nullptr, baseLength, PROT_READ | PROT_WRITE, MAP_SHARED, FSegment->Fd(), off_t(base));
    if (p == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<TMappedView>(
        new TMappedView(p, baseLength, static_cast<uint8_t*>(p) + (offset - base), size_t(length)));
}

TMappedView::~TMappedView() {
    munmap(FBase, FBaseLength);
}

}  // namespace platform
