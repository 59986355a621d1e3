// How a waiter judges the holder of the shared mutex: it takes over a holder
// that ended, on time whatever interrupts its sleeps, wakes the sleepers
// when it hands the mutex on, and never takes over a holder that lives,
// wherever that holder runs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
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

class NamedMutexUnderSignals : public NamedMutex, public ::testing::WithParamInterface<TSignalCase> {};

}  // namespace

// A waiter whose process a timer interrupts every 20 ms (as any program with
// an interval timer is) still looks at the holder on time: with or without
// a limit, and whether its handler has calls restarted or not.
TEST_P(NamedMutexUnderSignals, AWaiterTakesOverAKilledHolderOnTime) {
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

INSTANTIATE_TEST_SUITE_P(Ticks, NamedMutexUnderSignals,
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
        const TWaitResult taken = mutex->WaitFor(1000);
        if (taken != TWaitResult::wrAbandoned) {
            // On a loaded machine the sleeper may look at the holder first and
            // take the mutex over itself: then there is no sleeper from before
            // a take-over in this round.
            EXPECT_EQ(taken, TWaitResult::wrSignaled);
            EXPECT_EQ(sleeper.ReceiveWithin(30000), 'a');
            ASSERT_TRUE(mutex->Release());
            EXPECT_EQ(sleeper.Wait(), 0);
            continue;
        }
        const int64_t releasedAt = MonotonicNs();
        ASSERT_TRUE(mutex->Release());
        ASSERT_EQ(sleeper.ReceiveWithin(30000), 's');
        const int64_t latency = *reinterpret_cast<volatile int64_t*>(takenAt->Data()) - releasedAt;
        // The sleeper has just gone to sleep when its holder is killed, so a
        // missed wake costs it nearly all of its 50 ms pause between looks; a
        // wake takes well under a millisecond, with room left here for a
        // loaded machine.
        EXPECT_LT(latency, 25 * 1000000) << "the sleeper got the mutex " << latency / 1000 << " us after the release";
        EXPECT_EQ(sleeper.Wait(), 0);
    }
}

namespace {

// New PID namespace with a /proc of its own, the same under the /proc of the
// namespace around it, new time namespace.
enum class TSpaces { tsPid, tsPidUnderOuterProc, tsTime };

// What a new namespace takes here: 77 when the system does not permit it.
constexpr int NotPermitted = 77;

// Runs body in a process of new namespaces, as `unshare -p -f --mount-proc`,
// `unshare -p -f` or `unshare -T --boottime 1000` runs a program: the calling
// child makes them, and its own child runs there. Gives the body's exit code.
int RunInNewNamespaces(TSpaces spaces, const std::function<int()>& body) {
    if (spaces == TSpaces::tsPid) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return NotPermitted;
    } else if (spaces == TSpaces::tsPidUnderOuterProc) {
        if (unshare(CLONE_NEWPID) != 0)
            return NotPermitted;
    } else {
        const int offsets = unshare(CLONE_NEWTIME) == 0 ? open("/proc/self/timens_offsets", O_WRONLY) : -1;
        const char boottime[] = "boottime 1000 0";
        const bool set = offsets >= 0 && write(offsets, boottime, sizeof boottime - 1) == ssize_t(sizeof boottime - 1);
        if (offsets >= 0)
            close(offsets);
        if (!set)
            return NotPermitted;
    }
    const pid_t inner = fork();
    if (inner == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // goes with the test's child when that is killed
        if (spaces == TSpaces::tsPid && mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            _exit(NotPermitted);
        _exit(body());
    }
    int status = 0;
    if (inner < 0 || waitpid(inner, &status, 0) != inner)
        return NotPermitted;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TSpacesCase {
    const char* Name;
    TSpaces Spaces;
    bool HolderInside;   // else the waiter is inside
    bool CreatedInside;  // else the test's process made the mutex first
};

void PrintTo(const TSpacesCase& c, std::ostream* out) {
    *out << c.Name;
}

class NamedMutexAcrossNamespaces : public NamedMutex, public ::testing::WithParamInterface<TSpacesCase> {};

}  // namespace

// A holder in other PID or time namespaces than the waiter's (a container or
// a sandbox that shares /dev/shm) means nothing to the waiter's /proc: its
// thread id and start time are those of its own namespaces. Such a holder is
// never taken over while it lives, either way round, whoever made the mutex.
TEST_P(NamedMutexAcrossNamespaces, AHolderThatLivesIsNeverTakenOver) {
    const TSpacesCase c = GetParam();
    std::unique_ptr<TNamedMutex> mutex;
    if (!c.CreatedInside) {
        mutex = TNamedMutex::Create("M", false);
        ASSERT_TRUE(mutex);
    }
    TChildProcess inside([c](TChildProcess& self) {
        return RunInNewNamespaces(c.Spaces, [&c, &self] {
            auto theirs = c.CreatedInside ? TNamedMutex::Create("M", c.HolderInside) : TNamedMutex::Open("M");
            if (!theirs)
                return 1;
            if (c.HolderInside) {
                if (!c.CreatedInside && theirs->WaitFor(0) != TWaitResult::wrSignaled)
                    return 2;
                self.Send('h');  // held until the other side has waited
                if (self.Receive() != 'r')
                    return 3;
                return theirs->Release() ? 0 : 4;
            }
            self.Send('o');
            for (uint32_t limit : {1000u, 30000u}) {
                if (self.Receive() != 'w')
                    return 5;
                const TWaitResult result = theirs->WaitFor(limit);
                self.Send(Letter(result));
                if (result == TWaitResult::wrSignaled || result == TWaitResult::wrAbandoned)
                    theirs->Release();
            }
            return 0;
        });
    });
    inside.KillWhenDestroyed();
    const char first = inside.ReceiveWithin(30000);
    if (first == '\0') {
        const int code = inside.Wait();
        if (code == NotPermitted)
            GTEST_SKIP() << "new namespaces are not permitted here";
        FAIL() << "the process in the new namespaces ended with " << code;
    }
    if (c.CreatedInside) {
        mutex = TNamedMutex::Open("M");
        ASSERT_TRUE(mutex);
    }
    if (c.HolderInside) {
        ASSERT_EQ(first, 'h');
        EXPECT_EQ(mutex->WaitFor(1000), TWaitResult::wrTimeout) << "a holder that lives was taken over";
        inside.Send('r');
        EXPECT_EQ(mutex->WaitFor(30000), TWaitResult::wrSignaled) << "the holder's release did not come through";
        EXPECT_TRUE(mutex->Release());
    } else {
        ASSERT_EQ(first, 'o');
        ASSERT_EQ(mutex->WaitFor(0), TWaitResult::wrSignaled);
        inside.Send('w');
        EXPECT_EQ(inside.ReceiveWithin(30000), 't') << "a holder that lives was taken over";
        EXPECT_TRUE(mutex->Release());
        inside.Send('w');
        EXPECT_EQ(inside.ReceiveWithin(30000), 's') << "the holder's release did not come through";
    }
    EXPECT_EQ(inside.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, NamedMutexAcrossNamespaces,
    ::testing::Values(TSpacesCase{"PidHolderInside", TSpaces::tsPid, true, false},
                      TSpacesCase{"PidHolderInsideMadeIt", TSpaces::tsPid, true, true},
                      TSpacesCase{"PidWaiterInside", TSpaces::tsPid, false, false},
                      TSpacesCase{"PidWaiterInsideMadeIt", TSpaces::tsPid, false, true},
                      TSpacesCase{"TimeHolderInside", TSpaces::tsTime, true, false},
                      TSpacesCase{"TimeHolderInsideMadeIt", TSpaces::tsTime, true, true},
                      TSpacesCase{"TimeWaiterInside", TSpaces::tsTime, false, false},
                      TSpacesCase{"TimeWaiterInsideMadeIt", TSpaces::tsTime, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

namespace {

// In a process that sees another namespace's /proc: threads come and go
// until one has an id that this /proc does not list; that one takes the
// mutex, and the process's main thread waits for it (0: timed out).
int WaitBesideAHolderUnlistedInProc() {
    auto mutex = TNamedMutex::Create("M", false);
    if (!mutex)
        return 1;
    struct TAttempt {
        std::promise<bool> Listed;
    };
    std::promise<bool> taken;
    std::promise<void> done;
    std::shared_future<void> end = done.get_future().share();
    std::vector<std::thread> tried;
    bool found = false;
    for (int attempt = 0; attempt < 2000 && !found; ++attempt) {
        auto step = std::make_shared<TAttempt>();
        std::future<bool> listed = step->Listed.get_future();
        tried.emplace_back([step, &taken, end] {
            const std::string entry = "/proc/" + std::to_string(gettid());
            if (access(entry.c_str(), F_OK) == 0) {
                step->Listed.set_value(true);
                return;
            }
            step->Listed.set_value(false);
            auto own = TNamedMutex::Open("M");
            const bool took = own && own->WaitFor(0) == TWaitResult::wrSignaled;
            taken.set_value(took);
            end.wait();
            if (took)
                own->Release();
        });
        found = !listed.get();
        if (!found) {
            tried.back().join();
            tried.pop_back();
        }
    }
    if (!found)
        return NotPermitted;
    const bool took = taken.get_future().get();
    const TWaitResult result = took ? mutex->WaitFor(150) : TWaitResult::wrError;
    done.set_value();
    for (std::thread& t : tried)
        t.join();
    return !took ? 2 : result == TWaitResult::wrTimeout ? 0 : 3;
}

}  // namespace

// A process in a PID namespace of its own that still sees the /proc of the
// namespace around it (`unshare -p -f` without --mount-proc) finds strangers
// there under its threads' ids: it must judge no holder by them. Here the
// holder is a thread whose id names nothing in that /proc, and a thread of
// the same process waits.
TEST_F(NamedMutex, AProcessThatSeesAnotherNamespacesProcJudgesNoHolderByIt) {
    TChildProcess child([](TChildProcess&) {
        return RunInNewNamespaces(TSpaces::tsPidUnderOuterProc, WaitBesideAHolderUnlistedInProc);
    });
    const int code = child.WaitWithin(60000);
    if (code == NotPermitted)
        GTEST_SKIP() << "no PID namespace of our own here, or every thread id here names a process";
    EXPECT_EQ(code, 0) << "3: the holder was taken for gone";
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

// A /proc mounted with hidepid=2 (a hardened system's) hides the threads of
// a process that may not be traced, of the same user too; such a thread
// lives all the same, and its mutex is not taken over. Both sides run as
// the user nobody, the waiter under a /proc of its own mount.
TEST_F(NamedMutex, AHolderThatProcHidesIsNotTakenForGone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can mount a /proc that hides and become nobody";
    constexpr uid_t kNobody = 65534;
    const auto becomeNobody = [] { return setgid(kNobody) == 0 && setuid(kNobody) == 0; };
    TChildProcess holder([&](TChildProcess& self) {
        if (!becomeNobody() || prctl(PR_SET_DUMPABLE, 0) != 0)
            return NotPermitted;
        auto mutex = TNamedMutex::Create("M", true);
        if (!mutex)
            return 1;
        self.Send('h');
        self.Receive();
        return mutex->Release() ? 0 : 2;
    });
    holder.KillWhenDestroyed();
    if (holder.ReceiveWithin(30000) != 'h') {
        const int code = holder.Wait();
        if (code == NotPermitted)
            GTEST_SKIP() << "no user nobody to become";
        FAIL() << "the holder ended with " << code;
    }
    TChildProcess waiter([&](TChildProcess&) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0 || !becomeNobody())
            return NotPermitted;
        auto theirs = TNamedMutex::Open("M");
        return theirs ? int(Letter(theirs->WaitFor(500))) : 1;
    });
    const int seen = waiter.Wait();
    holder.Send('r');
    if (seen == NotPermitted)
        GTEST_SKIP() << "a /proc that hides cannot be mounted here";
    EXPECT_EQ(char(seen), 't') << "a holder that lives was taken over";
    EXPECT_EQ(holder.Wait(), 0);
}
