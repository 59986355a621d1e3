// The named auto-reset event: one word in a shared block, non-zero while
// set, slept on with futex calls. It keeps nothing of its waiters in the
// block, so a waiter that dies leaves nothing behind; whatever a peer writes
// into the word counts as set or not set, and a sleeper does not count on
// being woken: it looks at the word at an interval.

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/base/Futex.h"
#include "platform/base/SharedSegment.h"
#include "platform/base/SyncObjs.h"

namespace platform {

namespace {

// The control block of a named event: one word, non-zero while the event is
// set. Waiters sleep on it with futex calls, which keep no record of a waiter
// in the shared memory, so a waiter that dies (killed in the middle of a wait)
// leaves nothing behind that could stop a later SetEvent or wait.
struct TEventBlock {
    TBlockHeader Header;
    std::atomic<uint32_t> Signalled;
};

static_assert(offsetof(TEventBlock, Header) == 0);

// How often a sleeper looks at the word: a setter killed between setting it
// and waking the sleepers wakes nobody.
constexpr uint32_t SettingCheckMs = 100;

TEventBlock* EventOf(const std::unique_ptr<TSharedSegment>& segment) {
    return static_cast<TEventBlock*>(segment->Block());
}

}  // namespace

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
    const TCallersErrno callers;
    const bool limited = timeoutMs != INFINITE;
    const timespec deadline = limited ? DeadlineAfter(timeoutMs) : timespec{};
    for (;;) {
        const uint32_t seen = signalled.load(std::memory_order_acquire);
        if (Broken())
            return BrokenBlock();
        // Any value but 0 is a setting (a peer may write anything); taking
        // it resets the event: one setting, one wait.
        if (seen != 0 && signalled.exchange(0, std::memory_order_acquire) != 0)
            return callers.Ended(TWaitResult::wrSignaled);
        if (limited && Passed(deadline))
            return callers.Ended(TWaitResult::wrTimeout);
        if (seen != 0)
            continue;  // another waiter took it between our look and our take
        const timespec nextLook = DeadlineAfter(SettingCheckMs);
        if (FutexWait(&signalled, 0, limited ? &Earlier(deadline, nextLook) : &nextLook) == 0)
            continue;
        switch (errno) {
        case EAGAIN:  // set before we slept
        case EINTR:
        case ETIMEDOUT:  // looked at once more (then the limit may end the wait)
            continue;
        default:
            return TWaitResult::wrError;
        }
    }
}

}  // namespace platform
