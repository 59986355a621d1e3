#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/base/MappingGuard.h"

using namespace platform;

namespace {

// A page of a memory file that is cut to nothing after it was mapped: any
// access to it faults.
volatile uint8_t* CutPage() {
    const int fd = memfd_create("cut", 0);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    if (fd < 0 || ftruncate(fd, off_t(page)) != 0)
        std::abort();
    void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || ftruncate(fd, 0) != 0)
        std::abort();
    close(fd);
    return static_cast<volatile uint8_t*>(p);
}

// The handlers that were there before the guard count their calls, and
// report what they saw wrong by ending the process with a code of their own.
volatile sig_atomic_t Calls = 0;

// The guard keeps its handler for a range that is cut later.
void ExpectTheGuardStillRepairs(int previousCalls) {
    volatile uint8_t* page = CutPage();
    TMappingGuard guard(const_cast<uint8_t*>(page), size_t(sysconf(_SC_PAGESIZE)));
    uint8_t value = 1;
    {
        TGuardedAccess access{&guard};
        value = page[0];
    }
    std::_Exit(Calls != previousCalls ? 9 : value == 0 && guard.Broken() ? 0 : 10);
}

void AbsorbWithInfo(int, siginfo_t* info, void*) {
    if (info->si_code != SI_USER)
        std::_Exit(11);
    Calls = Calls + 1;
}

bool BusErrorBlocked() {
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGBUS);
}

void AbsorbWithTheSignalBlocked(int) {
    if (!BusErrorBlocked())
        std::_Exit(12);
    Calls = Calls + 1;
}

void AbsorbWithoutDeferring(int) {
    if (BusErrorBlocked())
        std::_Exit(13);
    Calls = Calls + 1;
}

void CalledOnce(int) {
    Calls = Calls + 1;
    if (Calls > 1)
        std::_Exit(14);
}

// Installed before the first guard of the process, which takes it over.
void SetPrevious(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

void SetPreviousWithInfo(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

void InstallGuard() {
    static uint8_t unrelated[16];
    static TMappingGuard guard(unrelated, sizeof unrelated);
}

}  // namespace

// Each case needs a process whose first guard meets the previous handler
// that the case sets, so each runs in a program started afresh.
class MappingGuardDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MappingGuardDeathTest, ASentBusErrorEndsTheProcessAsWithoutTheGuard) {
    EXPECT_EXIT(
        {
            SetPrevious(SIG_DFL, 0);
            InstallGuard();
            kill(getpid(), SIGBUS);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

TEST_F(MappingGuardDeathTest, AFaultOutsideEveryRangeEndsTheProcessAfterAOneShotHandler) {
    EXPECT_EXIT(
        {
            SetPrevious(CalledOnce, SA_RESETHAND);
            InstallGuard();
            static_cast<void>(CutPage()[0]);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

TEST_F(MappingGuardDeathTest, ASentBusErrorThatThePreviousActionAbsorbsLeavesTheGuardWorking) {
    const struct {
        const char* name;
        void (*install)();
        int calls;
    } previous[] = {
        {"ignored", [] { SetPrevious(SIG_IGN, 0); }, 0},
        {"a handler", [] { SetPrevious(AbsorbWithTheSignalBlocked, 0); }, 1},
        {"a handler that does not defer", [] { SetPrevious(AbsorbWithoutDeferring, SA_NODEFER); }, 1},
        {"a handler with the signal's details", [] { SetPreviousWithInfo(AbsorbWithInfo); }, 1},
    };
    for (const auto& p : previous) {
        SCOPED_TRACE(p.name);
        EXPECT_EXIT(
            {
                p.install();
                InstallGuard();
                kill(getpid(), SIGBUS);
                ExpectTheGuardStillRepairs(p.calls);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
