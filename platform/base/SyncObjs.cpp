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
#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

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

// A descriptor of the object for a view's guard to read the object's size
// at a fault; -1 when there is none (the view then goes without the size).
// Opened anew rather than duplicated, so that it shares none of the
// segment's locks, which tell the last holder of the object.
int OpenSizeHandle(int objectFd) {
    const std::string path = "/proc/self/fd/" + std::to_string(objectFd);
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        FBlockGuard.reset();
        if (FBlock)
            munmap(FBlock, FBlockLength);
        if (flock(FFd, LOCK_EX | LOCK_NB) == 0 && SameObject(FFd, FPath))
            shm_unlink(FPath.c_str());
        close(FFd);
    }

    int Fd() const { return FFd; }
    void* Block() const { return FBlock; }
    // Guards the accesses to the block against a peer that cuts the object short.
    TMappingGuard* BlockGuard() const { return FBlockGuard.get(); }
    bool BlockBroken() const { return FBlockGuard && FBlockGuard->Broken(); }

    // The same for every handle to the object in the process.
    dev_t Device() const { return FDevice; }
    ino_t Inode() const { return FInode; }

    uint64_t Size() const {
        struct stat st{};
        return fstat(FFd, &st) == 0 ? uint64_t(st.st_size) : 0;
    }

    // Maps the whole object for the life of the segment (the small control
    // blocks of mutex and event), guarded like the views of a mapping.
    void* MapBlock(size_t length) {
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

private:
    TSharedSegment(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {
        struct stat st{};
        if (fstat(fd, &st) == 0) {
            FDevice = st.st_dev;
            FInode = st.st_ino;
        }
    }

    static bool OwnedByUs(int fd) {
        struct stat st{};
        return fstat(fd, &st) == 0 && st.st_uid == geteuid();
    }

    int FFd;
    std::string FPath;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    void* FBlock = nullptr;
    size_t FBlockLength = 0;
    std::unique_ptr<TMappingGuard> FBlockGuard;
};

namespace {

constexpr uint32_t BlockReady = 0x4B415652;  // set last by the creator

// Every control block starts with this word; the creator sets it once the
// rest of the block is set up, and openers wait for it.
struct TBlockHeader {
    std::atomic<uint32_t> Ready;
};

// The control block of a named mutex: one lock word of our own, since any
// process of the user may write into the block and nothing that a library
// trusts may live there. The low half is the futex word in the kernel's
// convention: the holder's thread id, 0 while free, WaitersBit once a waiter
// sleeps. The high half is the holder thread's start time, so that a thread
// id used again by a new thread is not taken for the holder. One 64-bit word
// sets both at once.
struct TMutexBlock {
    TBlockHeader Header;
    std::atomic<uint64_t> Owner;
};

// The control block of a named event: one word, non-zero while the event is
// set. Waiters sleep on it with futex calls, which keep no record of a waiter
// in the shared memory, so a waiter that dies (killed in the middle of a wait)
// leaves nothing behind that could stop a later SetEvent or wait.
struct TEventBlock {
    TBlockHeader Header;
    std::atomic<uint32_t> Signalled;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && sizeof(std::atomic<uint64_t>) == sizeof(uint64_t));
static_assert(offsetof(TMutexBlock, Header) == 0 && offsetof(TEventBlock, Header) == 0);
// The futex word is the low half of the owner word.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t WaitersBit = FUTEX_WAITERS;
constexpr uint64_t TidMask = FUTEX_TID_MASK;
// How often a waiter looks whether the holder still lives: a holder that
// dies wakes nobody.
constexpr uint32_t OwnerCheckMs = 50;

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

std::unique_ptr<TSharedSegment> AcquireSync(const std::string& name, bool create, size_t size,
                                            const std::function<void(void*)>& init, bool& created) {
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

bool Passed(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

const timespec& Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec) ? a : b;
}

// Futex calls on a word that several processes map (so not the private
// kind). A wait sleeps while the word holds expected, until woken or until
// the deadline on the monotonic clock (none: no limit).
long FutexWait(void* word, uint32_t expected, const timespec* deadline) {
    return syscall(SYS_futex, static_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected, deadline, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

long FutexWakeAll(void* word) {
    return syscall(SYS_futex, static_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

TWaitResult BrokenBlock() {
    errno = EFAULT;
    return TWaitResult::wrError;
}

// ---- who holds a mutex ----

// What /proc says of a thread: its state letter and its start time in clock
// ticks since boot; false when there is no such thread.
bool ReadThreadStat(uint32_t tid, char& state, uint64_t& startTime) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t length = read(fd, text, sizeof text - 1);
    const int readError = errno;
    close(fd);
    errno = length < 0 ? readError : EIO;  // EIO: what stands there is no thread's status
    if (length <= 0)
        return false;
    text[length] = '\0';
    // The name in brackets may hold blanks and brackets: the fields after it
    // start at the last ")". The state is field 3, the start time field 22.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return false;
    char* end = nullptr;
    for (int field = 3; field <= 22; ++field) {
        while (*++p == ' ') {
        }
        if (field == 3)
            state = *p;
        if (field == 22)
            startTime = std::strtoull(p, &end, 10);
        while (*p && *p != ' ')
            ++p;
        if (!*p && field < 22)
            return false;
    }
    return end != nullptr;
}

// The mutexes a thread holds, with how often it took each: kept in the
// process, since a count in the shared block could be anyone's writing. A
// released one stays listed with depth 0, so that taking it again allocates
// nothing.
struct THeldMutex {
    dev_t Device;
    ino_t Inode;
    uint32_t Depth;
};

// The calling thread as it stands in the owner word: its id in the low half,
// the low 32 bits of its start time in the high half; 0 until first needed.
// MyIdentity gives 0, with errno set, while it cannot be known.
thread_local uint64_t CurrentIdentity = 0;
thread_local std::vector<THeldMutex> HeldMutexes;

// A forked child is another thread than the one it was copied from, and holds
// nothing.
void ForgetThreadAfterFork() {
    CurrentIdentity = 0;
    HeldMutexes.clear();
}

uint64_t MyIdentity() {
    if (CurrentIdentity == 0) {
        static std::once_flag forkHandler;
        std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, ForgetThreadAfterFork); });
        const uint32_t tid = uint32_t(gettid());
        char state = 0;
        uint64_t start = 0;
        // Without /proc there is no start time, and none can be compared
        // (see OwnerGone); any other failure (no descriptor left) may pass, so
        // nothing is kept and the caller fails this once.
        if (!ReadThreadStat(tid, state, start)) {
            if (errno != ENOENT)
                return 0;
            start = 0;
        }
        CurrentIdentity = uint64_t(uint32_t(start)) << 32 | (tid & TidMask);
    }
    return CurrentIdentity;
}

uint32_t TidOf(uint64_t owner) {
    return uint32_t(owner & TidMask);
}

uint64_t WithoutWaiters(uint64_t owner) {
    return owner & ~WaitersBit;
}

// Whether /proc answers for threads at all: without it (a sandbox that does
// not mount it) no holder can be told gone, and none is.
bool ThreadsVisible() {
    char state = 0;
    uint64_t start = 0;
    return ReadThreadStat(uint32_t(gettid()), state, start);
}

// True when the thread that the owner word names has ended, or never took
// the mutex: no such thread, a thread that is dead but not yet reaped, one
// that started at another time (its id used again), or the calling thread,
// which knows that it does not hold it.
bool OwnerGone(uint64_t owner) {
    const uint64_t identity = WithoutWaiters(owner);
    if (TidOf(identity) == TidOf(MyIdentity()))
        return true;
    char state = 0;
    uint64_t start = 0;
    if (!ReadThreadStat(TidOf(identity), state, start))
        return (errno == ENOENT || errno == ESRCH) && ThreadsVisible();
    return state == 'Z' || state == 'X' || uint32_t(start) != uint32_t(identity >> 32);
}

THeldMutex* FindHeld(dev_t device, ino_t inode) {
    for (THeldMutex& held : HeldMutexes)
        if (held.Device == device && held.Inode == inode)
            return &held;
    return nullptr;
}

void NoteTaken(dev_t device, ino_t inode) {
    if (THeldMutex* held = FindHeld(device, inode))
        held->Depth = 1;
    else
        HeldMutexes.push_back(THeldMutex{device, inode, 1});
}

// One look at the owner word (seen is what it held): takes the mutex when it
// is free, or when lookAtHolder asks to find out whether its holder is gone
// and it is; whatever a gone holder guarded is taken over as it was left.
std::optional<TWaitResult> TryTake(std::atomic<uint64_t>& owner, uint64_t& seen, uint64_t mine, bool lookAtHolder) {
    if (TidOf(seen) == 0)
        return owner.compare_exchange_strong(seen, mine, std::memory_order_acquire)
                   ? std::optional<TWaitResult>(TWaitResult::wrSignaled)
                   : std::nullopt;
    if (lookAtHolder && OwnerGone(seen) && owner.compare_exchange_strong(seen, mine, std::memory_order_acquire))
        return TWaitResult::wrAbandoned;
    return std::nullopt;
}

enum class TSleepEnd { seChanged, seLookAtHolder, seFailed };

// Sleeps while the owner word holds seen, marked as waited for, until a
// release wakes us, the deadline (none: no limit) or the time to look at the
// holder again: a holder that dies wakes nobody.
TSleepEnd SleepWhileHeld(std::atomic<uint64_t>& owner, uint64_t seen, const timespec* deadline) {
    if (!(seen & WaitersBit) && !owner.compare_exchange_strong(seen, seen | WaitersBit, std::memory_order_relaxed))
        return TSleepEnd::seChanged;
    const timespec nextLook = DeadlineAfter(OwnerCheckMs);
    if (FutexWait(&owner, uint32_t(seen | WaitersBit), deadline ? &Earlier(*deadline, nextLook) : &nextLook) == 0)
        return TSleepEnd::seChanged;
    switch (errno) {
    case ETIMEDOUT:
        return TSleepEnd::seLookAtHolder;
    case EAGAIN:  // changed before we slept
    case EINTR:
        return TSleepEnd::seChanged;
    default:
        return TSleepEnd::seFailed;
    }
}

}  // namespace

// ---- TNamedMutex ----

TNamedMutex::TNamedMutex(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted)
    : FSegment(std::move(segment)), FAlreadyExisted(alreadyExisted) {}

TNamedMutex::~TNamedMutex() = default;

std::unique_ptr<TNamedMutex> TNamedMutex::Open(const std::string& name) {
    bool created = false;
    auto segment = AcquireSync(name, false, sizeof(TMutexBlock), nullptr, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(segment), true));
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const std::string& name, bool initialOwner) {
    const uint64_t owner = initialOwner ? MyIdentity() : 0;
    if (initialOwner && owner == 0)
        return nullptr;
    bool created = false;
    auto segment = AcquireSync(
        name, true, sizeof(TMutexBlock),
        [owner](void* block) { static_cast<TMutexBlock*>(block)->Owner.store(owner, std::memory_order_relaxed); },
        created);
    if (!segment)
        return nullptr;
    if (created && initialOwner)
        NoteTaken(segment->Device(), segment->Inode());
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(segment), !created));
}

bool TNamedMutex::Broken() const {
    return FSegment->BlockBroken();
}

TWaitResult TNamedMutex::WaitFor(uint32_t timeoutMs) {
    TGuardedAccess access{FSegment->BlockGuard()};
    std::atomic<uint64_t>& owner = MutexOf(FSegment)->Owner;
    const uint64_t mine = MyIdentity();
    if (mine == 0)
        return TWaitResult::wrError;
    uint64_t seen = owner.load(std::memory_order_acquire);
    if (Broken())
        return BrokenBlock();
    if (THeldMutex* held = FindHeld(FSegment->Device(), FSegment->Inode()); held && held->Depth > 0) {
        if (WithoutWaiters(seen) == mine) {
            ++held->Depth;
            return TWaitResult::wrSignaled;
        }
        held->Depth = 0;  // a peer wrote over the block: it is no longer ours
    }
    const auto took = [&](TWaitResult result) {
        NoteTaken(FSegment->Device(), FSegment->Inode());
        return result;
    };
    if (const std::optional<TWaitResult> taken = TryTake(owner, seen, mine, false))
        return took(*taken);  // free: no clock needed
    const bool limited = timeoutMs != INFINITE;
    const timespec deadline = limited ? DeadlineAfter(timeoutMs) : timespec{};
    bool lookAtHolder = true;
    for (;; seen = owner.load(std::memory_order_acquire)) {
        if (Broken())
            return BrokenBlock();
        // Looked at on every way round, and the word is tried once more when
        // the limit has passed, so that no value of it keeps a wait going.
        const bool late = limited && Passed(deadline);
        if (const std::optional<TWaitResult> taken = TryTake(owner, seen, mine, late || lookAtHolder))
            return took(*taken);
        if (late)
            return TWaitResult::wrTimeout;
        lookAtHolder = false;
        if (TidOf(seen) == 0)
            continue;
        switch (SleepWhileHeld(owner, seen, limited ? &deadline : nullptr)) {
        case TSleepEnd::seChanged:
            break;
        case TSleepEnd::seLookAtHolder:
            lookAtHolder = true;
            break;
        case TSleepEnd::seFailed:
            return TWaitResult::wrError;
        }
    }
}

bool TNamedMutex::Release() {
    TGuardedAccess access{FSegment->BlockGuard()};
    std::atomic<uint64_t>& owner = MutexOf(FSegment)->Owner;
    const uint64_t mine = MyIdentity();
    uint64_t seen = owner.load(std::memory_order_relaxed);
    if (Broken()) {
        errno = EFAULT;
        return false;
    }
    THeldMutex* held = FindHeld(FSegment->Device(), FSegment->Inode());
    if (!held || held->Depth == 0 || WithoutWaiters(seen) != mine) {
        if (held)
            held->Depth = 0;
        errno = EPERM;
        return false;
    }
    if (--held->Depth > 0)
        return true;
    // Only a waiter's bit may come meanwhile, so a second try is the last;
    // a word that keeps changing under us is a peer's, and not ours to free.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (owner.compare_exchange_strong(seen, 0, std::memory_order_release)) {
            // Every sleeper wakes and one of them takes it: waking only one
            // could hand it to a waiter that is being killed.
            if (seen & WaitersBit)
                FutexWakeAll(&owner);
            return true;
        }
        if (WithoutWaiters(seen) != mine)
            break;
    }
    errno = EPERM;
    return false;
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
        [](void* block) { static_cast<TEventBlock*>(block)->Signalled.store(0, std::memory_order_relaxed); },
        created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TNamedEvent>(new TNamedEvent(std::move(segment), !created));
}

bool TNamedEvent::Broken() const {
    return FSegment->BlockBroken();
}

bool TNamedEvent::SetEvent() {
    TGuardedAccess access{FSegment->BlockGuard()};
    std::atomic<uint32_t>& signalled = EventOf(FSegment)->Signalled;
    signalled.store(1, std::memory_order_release);
    if (Broken()) {
        errno = EFAULT;
        return false;
    }
    // Every sleeper wakes and one of them takes the setting. Waking only one
    // could hand it to a waiter that is being killed, and the live ones would
    // sleep on although the event is set.
    return FutexWakeAll(&signalled) >= 0;
}

TWaitResult TNamedEvent::WaitFor(uint32_t timeoutMs) {
    TGuardedAccess access{FSegment->BlockGuard()};
    std::atomic<uint32_t>& signalled = EventOf(FSegment)->Signalled;
    const bool limited = timeoutMs != INFINITE;
    const timespec deadline = limited ? DeadlineAfter(timeoutMs) : timespec{};
    for (;;) {
        const uint32_t seen = signalled.load(std::memory_order_acquire);
        if (Broken())
            return BrokenBlock();
        // Any value but 0 is a setting (a peer may write anything); taking
        // it resets the event: one setting, one wait.
        if (seen != 0 && signalled.exchange(0, std::memory_order_acquire) != 0)
            return TWaitResult::wrSignaled;
        if (limited && Passed(deadline))
            return TWaitResult::wrTimeout;
        if (seen != 0)
            continue;  // another waiter took it between our look and our take
        if (FutexWait(&signalled, 0, limited ? &deadline : nullptr) == 0)
            continue;
        switch (errno) {
        case EAGAIN:  // set before we slept
        case EINTR:
        case ETIMEDOUT:  // looked at once more, then the limit ends the wait
            continue;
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
    const int objectHandle = OpenSizeHandle(FSegment->Fd());
    std::unique_ptr<TMappedView> view(
        new TMappedView(p, baseLength, static_cast<uint8_t*>(p) + (offset - base), size_t(length), objectHandle));
    if (!view->Guard().Registered()) {
        view.reset();
        errno = ENOMEM;
        return nullptr;
    }
    return view;
}

TMappedView::~TMappedView() {
    munmap(FBase, FBaseLength);
    // The guard's handler may read the descriptor until the guard goes, just
    // after this; no access is open by now, so no fault can come between.
    if (FObjectHandle >= 0)
        close(FObjectHandle);
}

}  // namespace platform
