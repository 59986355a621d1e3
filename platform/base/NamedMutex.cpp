// The named mutex: one owner word in a shared block, taken with a
// compare-and-swap and slept on with futex calls. It keeps in the process
// (never in the block) which mutexes each thread holds and how often; it
// trusts the block's word only as far as a compare-and-swap on it goes, and
// judges a holder that may be gone by what /proc and the kernel say of its
// thread, but only where the holder's thread id and start time mean to the
// waiter what they say: where both run in the PID and time namespaces of the
// mutex's creator (two that share other namespaces cannot judge each other,
// and a dead holder there leaves the mutex to the waits' limits).

#include <linux/futex.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <new>
#include <optional>
#include <vector>

#include "platform/base/Futex.h"
#include "platform/base/ProcessToken.h"
#include "platform/base/SharedSegment.h"
#include "platform/base/SyncObjs.h"
#include "platform/base/ThreadIdentity.h"

namespace platform {

namespace {

// The control block of a named mutex: one lock word of our own, since any
// process of the user may write into the block and nothing that a library
// trusts may live there. The low half is the futex word in the kernel's
// convention: the holder's thread id, 0 while free, WaitersBit once a waiter
// sleeps (its other bit, the kernel's "owner died", stays 0). The high half
// is the holder thread's start time (StartStamp), so that a thread id used
// again by a new thread is not taken for the holder, and at its top
// ForeignBit for a holder outside the block's home (below). One 64-bit word
// sets them all at once.
//
// A thread id and a start time mean something only in the holder's own PID
// and time namespaces. The creator records its namespaces as the block's
// home, once, before the block is ready (with a check word, so that bytes a
// peer writes there are not taken for a record); a holder that is not
// provably at home sets ForeignBit in the very word that names it, so no
// waiter reads a holder's identity without knowing where it belongs, and no
// order of two writes is left to go wrong. A holder in other namespaces is
// thus never taken over, and one that dies there leaves the mutex held
// (waits end by their limit): no sound look at it is to be had from here.
struct TMutexBlock {
    TBlockHeader Header;
    std::atomic<uint64_t> Owner;
    std::atomic<uint64_t> Home;       // TProcessView::Spaces of the creator; 0: it could not tell
    std::atomic<uint64_t> HomeCheck;  // ~Home
};

static_assert(offsetof(TMutexBlock, Header) == 0);
// The futex word is the low half of the owner word.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t WaitersBit = FUTEX_WAITERS;
constexpr uint64_t TidMask = FUTEX_TID_MASK;
// Above the start time, out of the futex word, whose bits keep the meaning
// the kernel gives them.
constexpr uint64_t ForeignBit = uint64_t(1) << 63;
static_assert((ForeignBit & (WaitersBit | TidMask | StartStampMask)) == 0);
// How often a waiter looks whether the holder still lives: a holder that
// dies wakes nobody.
constexpr uint32_t OwnerCheckMs = 50;

TMutexBlock* MutexOf(const std::unique_ptr<TSharedSegment>& segment) {
    return static_cast<TMutexBlock*>(segment->Block());
}

// A mutex that a thread holds, with how often it took it: kept in the
// process, since a count in the shared block could be anyone's writing. A
// released one stays listed with depth 0, so that taking it again allocates
// nothing.
struct THeldMutex {
    dev_t Device;
    ino_t Inode;
    uint32_t Depth;
};

// What the mutex keeps of a calling thread: the mutexes it holds, and who it
// is and where, as the owner word and the looks at a holder need it. All of
// it is the thread's in one process only, the process whose token it was
// learnt under: a child's thread is another thread than the one it was
// copied from, and holds nothing.
struct TCallingThread {
    uint64_t Process = 0;
    uint64_t Identity = 0;  // 0 until learnt
    TProcessView View{};
    std::vector<THeldMutex> Held;
};

thread_local TCallingThread ThisThread;

// The calling thread's record, found with one look at the process token
// for the whole call of the mutex, whatever the call then asks of it (a
// take or a release of a free mutex is a few dozen nanoseconds, and each
// look costs a share of them). A record copied from another process goes.
TCallingThread& CallingThread() {
    TCallingThread& thread = ThisThread;
    if (const uint64_t process = ProcessToken(); thread.Process != process) {
        thread.Held.clear();
        thread.Identity = 0;
        thread.Process = process;
    }
    return thread;
}

// Learns who the thread is, once; false (errno set) while that cannot be
// known, which fails the call.
bool KnowsItself(TCallingThread& thread) {
    if (thread.Identity != 0)
        return true;
    const std::optional<TProcessView> view = ProcessView();
    const uint64_t identity = view ? MyIdentity() : 0;
    if (identity == 0)
        return false;
    thread.View = *view;
    thread.Identity = identity;
    return true;
}

uint32_t TidOf(uint64_t owner) {
    return uint32_t(owner & TidMask);
}

uint64_t WithoutWaiters(uint64_t owner) {
    return owner & ~WaitersBit;
}

// Whether a waiter at home can judge a holder of this identity: it runs at
// home itself, and its start time is known (a thread whose /proc entry was
// out of sight when it learnt its identity would be taken for another).
bool Judgeable(uint64_t identity, const TProcessView& view, uint64_t home) {
    return home != 0 && home == view.Spaces && (identity & StartStampMask) != 0;
}

// Whether a thread of the waiter's namespaces has ended, asked of the
// kernel: /proc may hide the threads of others (hidepid) while they live.
bool ThreadEnded(uint32_t tid) {
    return kill(pid_t(tid), 0) != 0 && errno == ESRCH;
}

// Whether the block holds a home record (rather than what a peer wrote),
// and which.
std::optional<uint64_t> HomeOf(const TMutexBlock& block) {
    const uint64_t home = block.Home.load(std::memory_order_relaxed);
    if (block.HomeCheck.load(std::memory_order_relaxed) != ~home)
        return std::nullopt;
    return home;
}

// The thread (which knows itself) as this block's owner word names it: its
// identity, and ForeignBit unless its namespaces are the block's home. The
// same on every call of a thread as long as nobody writes over the home
// record.
uint64_t HolderWord(const TMutexBlock& block, const TCallingThread& thread) {
    const std::optional<uint64_t> home = HomeOf(block);
    return thread.Identity | (home && Judgeable(thread.Identity, thread.View, *home) ? 0 : ForeignBit);
}

// True when the thread that the owner word names has ended, or never took
// the mutex: no such thread, a thread that is dead but not yet reaped, one
// that started at another time (its id used again), or the calling thread,
// which knows that it does not hold it. While the home record stands, only
// a holder at home is judged, and only by a waiter at home; any other counts
// as live, for its id and start time say nothing here. Once a peer wrote
// over the record, no mark in the block is any holder's, and the word is
// judged as it stands: such a peer could hand the mutex to anyone with one
// write anyway, and what matters then is that no bytes of its keep the
// mutex held for ever. Without a /proc of its own a waiter judges nobody.
bool HolderGone(uint64_t owner, const TMutexBlock& block, const TCallingThread& waiter) {
    const uint64_t identity = WithoutWaiters(owner);
    const TProcessView& view = waiter.View;
    if (const std::optional<uint64_t> home = HomeOf(block))
        if ((identity & ForeignBit) || *home == 0 || *home != view.Spaces)
            return false;
    if (TidOf(identity) == TidOf(waiter.Identity))
        return true;
    if (!view.OwnProc)
        return false;
    char state = 0;
    uint64_t start = 0;
    if (!ReadThreadStat(TidOf(identity), state, start))
        return (errno == ENOENT || errno == ESRCH) && ThreadsVisible(view) && ThreadEnded(TidOf(identity));
    return state == 'Z' || state == 'X' || StartStamp(start) != (identity & StartStampMask);
}

THeldMutex* FindHeld(TCallingThread& thread, dev_t device, ino_t inode) {
    for (THeldMutex& held : thread.Held)
        if (held.Device == device && held.Inode == inode)
            return &held;
    return nullptr;
}

// Room for one more record, made before a take: once the owner word names
// the thread nothing may fail, or it would hold the mutex without knowing it
// (and nobody could release it while the thread lives).
// False (errno ENOMEM) when there is no memory for it.
bool MakeRoomForOneMore(TCallingThread& thread) {
    std::vector<THeldMutex>& held = thread.Held;
    try {
        if (held.size() == held.capacity())
            held.reserve(held.size() * 2 + 1);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

// After MakeRoomForOneMore (or with the mutex's record held listed
// already), so it allocates nothing.
void NoteTaken(TCallingThread& thread, THeldMutex* held, dev_t device, ino_t inode) {
    if (held)
        held->Depth = 1;
    else
        thread.Held.push_back(THeldMutex{device, inode, 1});
}

// One look at the owner word (seen is what it held): takes the mutex when it
// is free, or when lookAtHolder asks to find out whether its holder is gone
// and it is; whatever a gone holder guarded is taken over as it was left.
// A take-over keeps the waiters' mark: threads that went to sleep under the
// gone holder sleep on, and the new holder's release must wake them.
std::optional<TWaitResult> TryTake(TMutexBlock& block, uint64_t& seen, uint64_t mine, bool lookAtHolder,
                                   const TCallingThread& thread) {
    std::atomic<uint64_t>& owner = block.Owner;
    if (TidOf(seen) == 0)
        return owner.compare_exchange_strong(seen, mine, std::memory_order_acquire)
                   ? std::optional<TWaitResult>(TWaitResult::wrSignaled)
                   : std::nullopt;
    if (lookAtHolder && HolderGone(seen, block, thread) &&
        owner.compare_exchange_strong(seen, mine | (seen & WaitersBit), std::memory_order_acquire))
        return TWaitResult::wrAbandoned;
    return std::nullopt;
}

// Sleeps while the owner word holds seen, marked as waited for, until a
// release wakes us, a signal comes, or the time until (the deadline or the
// next look at the holder, whichever is first): a holder that dies wakes
// nobody. Every way back means "look again" but a failed call (false).
bool SleepWhileHeld(std::atomic<uint64_t>& owner, uint64_t seen, const timespec& until) {
    if (!(seen & WaitersBit) && !owner.compare_exchange_strong(seen, seen | WaitersBit, std::memory_order_relaxed))
        return true;
    if (FutexWait(&owner, uint32_t(seen | WaitersBit), &until) == 0)
        return true;
    // EAGAIN: changed before we slept.
    return errno == ETIMEDOUT || errno == EAGAIN || errno == EINTR;
}

}  // namespace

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
    // The creator's namespaces become the block's home, so it is at home
    // itself unless it cannot tell its own.
    const std::optional<TProcessView> view = ProcessView();
    if (!view)
        return nullptr;
    TCallingThread& thread = CallingThread();
    if (initialOwner && (!KnowsItself(thread) || !MakeRoomForOneMore(thread)))
        return nullptr;
    const uint64_t identity = thread.Identity;
    const uint64_t owner = initialOwner ? identity | (Judgeable(identity, *view, view->Spaces) ? 0 : ForeignBit) : 0;
    bool created = false;
    auto segment = AcquireSync(
        name, true, sizeof(TMutexBlock),
        [owner, home = view->Spaces](void* memory) {
            auto* block = static_cast<TMutexBlock*>(memory);
            block->Home.store(home, std::memory_order_relaxed);
            block->HomeCheck.store(~home, std::memory_order_relaxed);
            block->Owner.store(owner, std::memory_order_relaxed);
        },
        created);
    if (!segment)
        return nullptr;
    const dev_t device = segment->Device();
    const ino_t inode = segment->Inode();
    std::unique_ptr<TNamedMutex> mutex(new TNamedMutex(std::move(segment), !created));
    if (created && initialOwner)
        NoteTaken(thread, FindHeld(thread, device, inode), device, inode);  // nothing can fail any more
    return mutex;
}

bool TNamedMutex::Broken() const {
    return FSegment->BlockBroken();
}

TWaitResult TNamedMutex::WaitFor(uint32_t timeoutMs) {
    TGuardedAccess access{FSegment->BlockGuard()};
    TMutexBlock& block = *MutexOf(FSegment);
    std::atomic<uint64_t>& owner = block.Owner;
    TCallingThread& thread = CallingThread();
    if (!KnowsItself(thread))
        return TWaitResult::wrError;
    const uint64_t mine = HolderWord(block, thread);
    uint64_t seen = owner.load(std::memory_order_acquire);
    if (Broken())
        return BrokenBlock();
    const dev_t device = FSegment->Device();
    const ino_t inode = FSegment->Inode();
    THeldMutex* held = FindHeld(thread, device, inode);
    if (held && held->Depth > 0) {
        if (WithoutWaiters(seen) == mine) {
            ++held->Depth;
            return TWaitResult::wrSignaled;
        }
        held->Depth = 0;  // a peer wrote over the block: it is no longer ours
    }
    if (!held && !MakeRoomForOneMore(thread))
        return TWaitResult::wrError;
    const auto took = [&](TWaitResult result) {
        NoteTaken(thread, held, device, inode);
        return result;
    };
    if (const std::optional<TWaitResult> taken = TryTake(block, seen, mine, false, thread))
        return took(*taken);  // free: no clock needed
    const TCallersErrno callers;
    const bool limited = timeoutMs != INFINITE;
    const timespec deadline = limited ? DeadlineAfter(timeoutMs) : timespec{};
    // One time for the next look at the holder, kept across sleeps whatever
    // ends them: a process that signals interrupt more often than the looks
    // come would otherwise never look again. The first round looks at once.
    timespec nextLook{};
    for (;; seen = owner.load(std::memory_order_acquire)) {
        if (Broken())
            return BrokenBlock();
        // Looked at on every way round, and the word is tried once more when
        // the limit has passed, so that no value of it keeps a wait going.
        const bool late = limited && Passed(deadline);
        const bool lookAtHolder = late || Passed(nextLook);
        if (const std::optional<TWaitResult> taken = TryTake(block, seen, mine, lookAtHolder, thread))
            return callers.Ended(took(*taken));
        if (late)
            return callers.Ended(TWaitResult::wrTimeout);
        if (lookAtHolder)
            nextLook = DeadlineAfter(OwnerCheckMs);
        if (TidOf(seen) == 0)
            continue;
        if (!SleepWhileHeld(owner, seen, limited ? Earlier(deadline, nextLook) : nextLook))
            return TWaitResult::wrError;
    }
}

bool TNamedMutex::Release() {
    TGuardedAccess access{FSegment->BlockGuard()};
    TMutexBlock& block = *MutexOf(FSegment);
    std::atomic<uint64_t>& owner = block.Owner;
    TCallingThread& thread = CallingThread();
    // A thread that does not know itself yet has taken nothing here.
    const uint64_t mine = KnowsItself(thread) ? HolderWord(block, thread) : 0;
    uint64_t seen = owner.load(std::memory_order_relaxed);
    if (Broken()) {
        errno = EFAULT;
        return false;
    }
    THeldMutex* held = mine != 0 ? FindHeld(thread, FSegment->Device(), FSegment->Inode()) : nullptr;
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

}  // namespace platform
