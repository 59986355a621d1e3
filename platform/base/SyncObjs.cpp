#include "platform/base/SyncObjs.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <functional>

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

// Every control block starts with this word; the creator sets it once the
// rest of the block is set up, and openers wait for it.
struct TBlockHeader {
    std::atomic<uint32_t> Ready;
};

// The control block of a named mutex: a process-shared robust mutex, which
// the system marks abandoned when its holder ends.
struct TMutexBlock {
    TBlockHeader Header;
    pthread_mutex_t Mutex;
};

// The control block of a named event: one word, 1 while the event is set.
// Waiters sleep on it with futex calls, which keep no record of a waiter in
// the shared memory, so a waiter that dies (killed in the middle of a wait)
// leaves nothing behind that could stop a later SetEvent or wait.
struct TEventBlock {
    TBlockHeader Header;
    std::atomic<uint32_t> Signalled;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
static_assert(offsetof(TMutexBlock, Header) == 0 && offsetof(TEventBlock, Header) == 0);

bool InitMutexBlock(TMutexBlock* block, bool takeIt) {
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&block->Mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    if (takeIt)
        pthread_mutex_lock(&block->Mutex);
    return true;
}

bool InitEventBlock(TEventBlock* block) {
    block->Signalled.store(0, std::memory_order_relaxed);
    return true;
}

// Maps the control block of a segment; a new one is set up by init before
// it is marked ready, and an opener waits a little for a creator that is
// still setting it up.
void* AttachBlock(TSharedSegment& segment, bool created, size_t size, const std::function<bool(void*)>& init) {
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
    auto& ready = static_cast<TBlockHeader*>(block)->Ready;
    if (created) {
        if (!init(block))
            return nullptr;
        ready.store(BlockReady, std::memory_order_release);
        return block;
    }
    for (int i = 0; i < 2000 && ready.load(std::memory_order_acquire) != BlockReady; ++i)
        SleepBriefly();
    if (ready.load(std::memory_order_acquire) != BlockReady) {
        errno = EAGAIN;
        return nullptr;
    }
    return block;
}

std::unique_ptr<TSharedSegment> AcquireSync(const std::string& name, bool create, size_t size,
                                            const std::function<bool(void*)>& init, bool& created) {
    auto segment = TSharedSegment::Acquire(
        name, create ? TSharedSegment::TOpenMode::omOpenOrCreate : TSharedSegment::TOpenMode::omOpen, size,
        created);
    if (!segment || !AttachBlock(*segment, created, size, init))
        return nullptr;
    return segment;
}

TMutexBlock* MutexOf(const std::unique_ptr<TSharedSegment>& segment) {
    return static_cast<TMutexBlock*>(segment->Block());
}

TEventBlock* EventOf(const std::unique_ptr<TSharedSegment>& segment) {
    return static_cast<TEventBlock*>(segment->Block());
}

// The monotonic clock's time timeoutMs from now.
timespec DeadlineAfter(uint32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// Futex calls on a word that several processes map (so not the private
// kind). A wait sleeps while the word holds expected, until woken or until
// the deadline on the monotonic clock (none: no limit).
long FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET, expected, deadline, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

long FutexWakeAll(std::atomic<uint32_t>& word) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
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
    if (MutexOf(FSegment)->Mutex.__data.__owner == gettid())
        FSegment->KeepBlockMapped();
}

std::unique_ptr<TNamedMutex> TNamedMutex::Open(const std::string& name) {
    bool created = false;
    auto segment = AcquireSync(name, false, sizeof(TMutexBlock), nullptr, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(segment), true));
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const std::string& name, bool initialOwner) {
    bool created = false;
    auto segment = AcquireSync(
        name, true, sizeof(TMutexBlock),
        [initialOwner](void* block) { return InitMutexBlock(static_cast<TMutexBlock*>(block), initialOwner); },
        created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(segment), !created));
}

TWaitResult TNamedMutex::WaitFor(uint32_t timeoutMs) {
    pthread_mutex_t* mutex = &MutexOf(FSegment)->Mutex;
    int rc;
    if (timeoutMs == INFINITE) {
        rc = pthread_mutex_lock(mutex);
    } else {
        const timespec deadline = DeadlineAfter(timeoutMs);
        rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
    case 0:
        return TWaitResult::wrSignaled;
    case EOWNERDEAD:
        // The holder ended without releasing it; whatever it guarded is
        // taken over as it was left.
        pthread_mutex_consistent(mutex);
        return TWaitResult::wrAbandoned;
    case ETIMEDOUT:
        return TWaitResult::wrTimeout;
    default:
        errno = rc;
        return TWaitResult::wrError;
    }
}

bool TNamedMutex::Release() {
    const int rc = pthread_mutex_unlock(&MutexOf(FSegment)->Mutex);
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
    auto segment = AcquireSync(name, false, sizeof(TEventBlock), nullptr, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedEvent>(new TNamedEvent(std::move(segment), true));
}

std::unique_ptr<TNamedEvent> TNamedEvent::Create(const std::string& name) {
    bool created = false;
    auto segment = AcquireSync(
        name, true, sizeof(TEventBlock),
        [](void* block) { return InitEventBlock(static_cast<TEventBlock*>(block)); }, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedEvent>(new TNamedEvent(std::move(segment), !created));
}

bool TNamedEvent::SetEvent() {
    TEventBlock* block = EventOf(FSegment);
    block->Signalled.store(1, std::memory_order_release);
    // Every sleeper wakes and one of them takes the setting. Waking only one
    // could hand it to a waiter that is being killed, and the live ones would
    // sleep on although the event is set.
    return FutexWakeAll(block->Signalled) >= 0;
}

TWaitResult TNamedEvent::WaitFor(uint32_t timeoutMs) {
    std::atomic<uint32_t>& signalled = EventOf(FSegment)->Signalled;
    const timespec deadline = timeoutMs == INFINITE ? timespec{} : DeadlineAfter(timeoutMs);
    for (;;) {
        // Taking the setting resets the event: one setting, one wait.
        uint32_t set = 1;
        if (signalled.compare_exchange_strong(set, 0, std::memory_order_acquire))
            return TWaitResult::wrSignaled;
        if (FutexWait(signalled, 0, timeoutMs == INFINITE ? nullptr : &deadline) == 0)
            continue;
        switch (errno) {
        case EAGAIN:  // set before we slept
        case EINTR:
            continue;
        case ETIMEDOUT: {
            uint32_t lastChance = 1;
            return signalled.compare_exchange_strong(lastChance, 0, std::memory_order_acquire)
                       ? TWaitResult::wrSignaled
                       : TWaitResult::wrTimeout;
        }
        default:
            return TWaitResult::wrError;
        }
    }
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
    // Touching a page past the end of a shared-memory object raises SIGBUS,
    // so a view must lie inside the object as it is now (the guard of the
    // view covers a peer that shrinks it later).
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
    std::unique_ptr<TMappedView> view(
        new TMappedView(p, baseLength, static_cast<uint8_t*>(p) + (offset - base), size_t(length)));
    if (!view->Guard().Registered()) {
        view.reset();
        errno = ENOMEM;
        return nullptr;
    }
    return view;
}

TMappedView::~TMappedView() {
    munmap(FBase, FBaseLength);
}

}  // namespace platform
