// How a waiter judges the holder of the shared mutex: it takes over a holder
// that ended, on time whatever interrupts its sleeps, wakes the sleepers
// when it hands the mutex on, and never takes over a holder that lives,
// wherever that holder runs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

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
