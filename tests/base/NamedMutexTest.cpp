// How a waiter judges the holder of the shared mutex: it takes over a holder
// that ended, on time whatever interrupts its sleeps, wakes the sleepers
// when it hands the mutex on, and never takes over a holder that lives,
// wherever that holder runs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"
#include "platform/base/SyncObjs.h"

using namespace platform;

namespace {

class NamedMutex : public ::testing::Test {
protected:
    void SetUp() override { UseOwnObjectNamespace(); }
};

// One letter for a wait's result, to send through a child's pipe.
char Letter(TWaitResult result) {
    switch (result) {
    case TWaitResult::wrSignaled:
        return 's';
    case TWaitResult::wrAbandoned:
        return 'a';
    case TWaitResult::wrTimeout:
        return 't';
    case TWaitResult::wrError:
        return 'e';
    }
    return '?';
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct TSignalCase {
    const char* Name;
    uint32_t LimitMs;
    int HandlerFlags;
};

void PrintTo(const TSignalCase& c, std::ostream* out) {
    *out << c.Name;
}

class MutexWaitUnderSignals : public NamedMutex, public ::testing::WithParamInterface<TSignalCase> {};

}  // namespace

// A waiter whose process a timer interrupts every 20 ms (as any program with
// an interval timer is) still looks at the holder on time: with or without
// a limit, and whether its handler has calls restarted or not.
TEST_P(MutexWaitUnderSignals, AWaiterTakesOverAKilledHolderOnTime) {
    const TSignalCase c = GetParam();
    auto mutex = TNamedMutex::Create("M", false);
    ASSERT_TRUE(mutex);
    TChildProcess holder(HoldMutexUntilKilled);
    holder.KillWhenDestroyed();
    ASSERT_EQ(holder.ReceiveWithin(30000), 'h');
    TChildProcess waiter([c](TChildProcess& self) {
        struct sigaction tick{};
        tick.sa_handler = [](int) {};
        tick.sa_flags = c.HandlerFlags;
        sigemptyset(&tick.sa_mask);
        const itimerval every20ms{{0, 20000}, {0, 20000}};
        if (sigaction(SIGALRM, &tick, nullptr) != 0 || setitimer(ITIMER_REAL, &every20ms, nullptr) != 0)
            return 1;
        auto theirs = TNamedMutex::Open("M");
        if (!theirs)
            return 2;
        self.Send('r');
        self.Send(Letter(theirs->WaitFor(c.LimitMs)));
        return 0;
    });
    waiter.KillWhenDestroyed();
    ASSERT_EQ(waiter.ReceiveWithin(30000), 'r');
    ASSERT_TRUE(waiter.WaitUntilAsleepInFutex());
    holder.Kill();
    EXPECT_EQ(waiter.ReceiveWithin(300), 'a') << "no take-over within 300 ms of the holder's end";
}

INSTANTIATE_TEST_SUITE_P(Ticks, MutexWaitUnderSignals,
                         ::testing::Values(TSignalCase{"Limit2000Restarting", 2000, SA_RESTART},
                                           TSignalCase{"NoLimitRestarting", INFINITE, SA_RESTART},
                                           TSignalCase{"Limit2000", 2000, 0}, TSignalCase{"NoLimit", INFINITE, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A waiter asleep since before its holder died is woken by the release of
// the thread that took the mutex over, as by any release. Five rounds: the
// wake must not hang on where the sleeper stands in its pause between looks.
TEST_F(NamedMutex, ASleeperFromBeforeATakeOverIsWokenByTheNextRelease) {
    auto mutex = TNamedMutex::Create("M", false);
    auto clock = TFileMapping::Create("Clock", 4096);
    ASSERT_TRUE(mutex && clock);
    auto takenAt = clock->MapView(0, sizeof(int64_t));
    ASSERT_TRUE(takenAt);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TChildProcess holder(HoldMutexUntilKilled);
        holder.KillWhenDestroyed();
        ASSERT_EQ(holder.ReceiveWithin(30000), 'h');
        TChildProcess sleeper([](TChildProcess& self) {
            auto theirs = TNamedMutex::Open("M");
            auto clock = TFileMapping::Open("Clock");
            auto view = clock ? clock->MapView(0, sizeof(int64_t)) : nullptr;
            if (!theirs || !view)
                return 1;
            self.Send('r');
            const TWaitResult result = theirs->WaitFor(60000);
            *reinterpret_cast<volatile int64_t*>(view->Data()) = MonotonicNs();
            self.Send(Letter(result));
            return theirs->Release() ? 0 : 2;
        });
        sleeper.KillWhenDestroyed();
        ASSERT_EQ(sleeper.ReceiveWithin(30000), 'r');
        ASSERT_TRUE(sleeper.WaitUntilAsleepInFutex());
        holder.Kill();
        ASSERT_EQ(holder.Wait(), -1);
        ASSERT_EQ(mutex->WaitFor(1000), TWaitResult::wrAbandoned);  // the take-over
        const int64_t releasedAt = MonotonicNs();
        ASSERT_TRUE(mutex->Release());
        ASSERT_EQ(sleeper.ReceiveWithin(30000), 's');
        const int64_t latency = *reinterpret_cast<volatile int64_t*>(takenAt->Data()) - releasedAt;
        EXPECT_LT(latency, 10 * 1000000) << "the sleeper got the mutex " << latency / 1000 << " us after the release";
        EXPECT_EQ(sleeper.Wait(), 0);
    }
}

namespace {

// Allocations of this size or more fail in the thread that sets it; the
// default lets every one through. It plays a thread that meets the end of
// its memory in the middle of a call.
thread_local size_t FailAllocationsFrom = SIZE_MAX;

void* Allocate(size_t size) {
    if (size >= FailAllocationsFrom)
        return nullptr;
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

// The whole family of the plain forms, so that whatever one of them
// allocates another may free.
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// A thread that runs out of memory while it takes the mutex either has it
// and knows it (its release works) or does not have it (another process
// takes it at once): the mutex is never left held with nobody to release it.
// Here every allocation fails in the wait of a thread that has taken no
// mutex before, so that it has no room for its record of the take yet.
TEST_F(NamedMutex, AThreadOutOfMemoryNeverKeepsTheMutexWithoutKnowingIt) {
    auto mutex = TNamedMutex::Create("M", false);
    ASSERT_TRUE(mutex);
    bool ready = false, raised = false, released = false;
    TWaitResult result = TWaitResult::wrError;
    std::promise<void> called, looked;
    std::thread taker([&] {
        auto own = TNamedMutex::Open("M");
        ready = bool(own);
        if (ready) {
            FailAllocationsFrom = 0;
            try {
                result = own->WaitFor(0);
            } catch (const std::bad_alloc&) {
                raised = true;
            }
            FailAllocationsFrom = SIZE_MAX;
        }
        called.set_value();
        looked.get_future().wait();  // the thread lives on while the other process looks
        if (ready && !raised && result == TWaitResult::wrSignaled)
            released = own->Release();
    });
    called.get_future().wait();
    ASSERT_TRUE(ready);
    const bool taken = !raised && result == TWaitResult::wrSignaled;
    if (!taken) {
        TChildProcess peer([](TChildProcess&) {
            auto theirs = TNamedMutex::Open("M");
            const TWaitResult seen = theirs ? theirs->WaitFor(0) : TWaitResult::wrError;
            if (seen == TWaitResult::wrSignaled)
                theirs->Release();
            return Letter(seen);
        });
        EXPECT_EQ(char(peer.Wait()), 's') << "the mutex was left held by a thread that does not know it holds it";
    }
    looked.set_value();
    taker.join();
    EXPECT_TRUE(!taken || released) << "the thread took the mutex, and cannot release it";
}
