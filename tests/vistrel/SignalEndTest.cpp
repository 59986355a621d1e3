// The console as a program of its own, ended by a signal the way a logout,
// a service manager or a closed terminal ends it: as File > Exit ends it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "base/KernelTestSupport.h"
#include "display/DriverProcess.h"
#include "platform/base/SyncObjs.h"
#include "tests/support/TempHives.h"
#include "vistrel/src/uTools.h"
#include "vistrel/src/uVddIntf.h"

extern char** environ;

using namespace vistrel;

namespace {

// The console program, started with the test's environment (its hives, its
// object names, Qt's offscreen platform).
class TConsoleProgram {
public:
    TConsoleProgram() {
        char* argv[] = {const_cast<char*>(VISTREL_PROGRAM), nullptr};
        if (posix_spawn(&FPid, VISTREL_PROGRAM, nullptr, nullptr, argv, environ) != 0)
            FPid = -1;
    }
    ~TConsoleProgram() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    TConsoleProgram(const TConsoleProgram&) = delete;
    TConsoleProgram& operator=(const TConsoleProgram&) = delete;

    bool Started() const { return FPid > 0; }
    // True once its main thread waits for events (in the message loop, or
    // in a box's); false when it ended before that.
    bool WaitUntilWaitingForEvents() const {
        const std::string task = "/proc/" + std::to_string(FPid) + "/task/" + std::to_string(FPid);
        return WaitUntilInCall(task + "/syscall", {SYS_poll, SYS_ppoll});
    }
    void Signal(int number) const { kill(FPid, number); }

    // The exit code; -1 when a signal ended it, NotEnded when it had not
    // ended within timeoutMs (it is killed then).
    static constexpr int NotEnded = -2;
    int WaitWithin(int timeoutMs) {
        const bool inTime = EndsWithin(FPid, timeoutMs);
        if (!inTime)
            kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
        return !inTime ? NotEnded : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t FPid = -1;
};

bool ObjectExists(const char* name) {
    struct stat st{};
    return stat(("/dev/shm" + platform::KernelObjectPath(name)).c_str(), &st) == 0;
}

int StoredZoom() {
    TSettings settings{};
    LoadSettings(settings);
    return settings.Zoom;
}

void StoreZoom(int32_t zoom) {
    TSettings settings{};
    DefaultSettings(settings);
    settings.Zoom = zoom;
    SaveSettings(settings);
}

struct TSignalCase {
    const char* Name;
    int Signal;
    bool DriverQuestionOpen;  // else the driver is installed, and the window waits alone
    bool BesideDriver;        // the stand-in driver uses the objects too
};

void PrintTo(const TSignalCase& c, std::ostream* out) {
    *out << c.Name;
}

class ConsoleEndedBySignal : public ::testing::TestWithParam<TSignalCase> {
protected:
    void SetUp() override { display_test::UseOwnObjectNamespace(); }
    testsupport::TempHives Hives;
};

}  // namespace

// The console ends within 3 s, as File > Exit ends it: the settings in use
// are written (here the zoom it loaded, over the one that was stored since),
// an open box is answered as its close box answers it (the driver question
// with No), the link is closed, and the shared objects are removed, unless
// the driver still uses them.
TEST_P(ConsoleEndedBySignal, EndsAsFileExitDoes) {
    const TSignalCase c = GetParam();
    if (!c.DriverQuestionOpen) {
        VddFileName = std::filesystem::path(VISTREL_PROGRAM).parent_path().string() + "/vistrel.dll";
        InstallVdd();
    }
    StoreZoom(2);
    std::unique_ptr<display_test::TDriverProcess> driver;
    if (c.BesideDriver) {
        driver = std::make_unique<display_test::TDriverProcess>();
        ASSERT_EQ(driver->Ready, "ok ready");
    }
    TConsoleProgram console;
    ASSERT_TRUE(console.Started());
    ASSERT_TRUE(console.WaitUntilWaitingForEvents()) << "the console ended at its start";
    for (const char* name : {DisplayMutexName, DisplayEventName, DisplayMappingName})
        ASSERT_TRUE(ObjectExists(name)) << name;
    StoreZoom(1);
    console.Signal(c.Signal);
    EXPECT_EQ(console.WaitWithin(3000), 0) << "-1: ended by the signal itself, -2: still running after 3 s";
    EXPECT_EQ(StoredZoom(), 2) << "the settings were not written at the end";
    if (c.DriverQuestionOpen) {
        VddFileName = std::filesystem::path(VISTREL_PROGRAM).parent_path().string() + "/vistrel.dll";
        EXPECT_FALSE(IsVddInstalled()) << "the question was answered Yes";
    }
    for (const char* name : {DisplayMutexName, DisplayEventName, DisplayMappingName})
        EXPECT_EQ(ObjectExists(name), c.BesideDriver) << name;
    if (driver) {
        EXPECT_EQ(driver->Command("signal"), "") << "the driver's objects no longer work";
        driver.reset();
        for (const char* name : {DisplayMutexName, DisplayEventName, DisplayMappingName})
            EXPECT_FALSE(ObjectExists(name)) << name << " outlived its last user";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ConsoleEndedBySignal,
    ::testing::Values(TSignalCase{"Term", SIGTERM, false, false}, TSignalCase{"Hangup", SIGHUP, false, false},
                      TSignalCase{"Interrupt", SIGINT, false, false},
                      TSignalCase{"TermWithTheDriverQuestionOpen", SIGTERM, true, false},
                      TSignalCase{"TermBesideTheDriver", SIGTERM, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

namespace {

// What keeps the display objects from opening, made at the mutex's file, so
// that the console's start raises its error box before the main window
// exists; false where this process cannot make it.
struct TStartFailure {
    const char* Name;
    bool (*Make)(const std::string& file);
};

bool MakeFolder(const std::string& file) {
    return mkdir(file.c_str(), 0700) == 0;
}

bool MakeAnotherUsersObject(const std::string& file) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool given = fchown(fd, 65534, 65534) == 0;  // nobody's; only the superuser may give it
    close(fd);
    return given;
}

struct TEndSignal {
    const char* Name;
    int Number;
};

const auto EndSignals = ::testing::Values(TEndSignal{"Term", SIGTERM}, TEndSignal{"Hangup", SIGHUP},
                                         TEndSignal{"Interrupt", SIGINT});

void PrintTo(const TStartFailure& failure, std::ostream* out) {
    *out << failure.Name;
}

void PrintTo(const TEndSignal& signal, std::ostream* out) {
    *out << signal.Name;
}

// Removes the file or empty folder at the end of the test.
class TRemovedAtEnd {
public:
    explicit TRemovedAtEnd(std::string path) : FPath(std::move(path)) {}
    ~TRemovedAtEnd() { std::remove(FPath.c_str()); }
    TRemovedAtEnd(const TRemovedAtEnd&) = delete;
    TRemovedAtEnd& operator=(const TRemovedAtEnd&) = delete;

private:
    std::string FPath;
};

class ConsoleEndedBySignalAtItsStart : public ::testing::TestWithParam<std::tuple<TStartFailure, TEndSignal>> {
protected:
    void SetUp() override { display_test::UseOwnObjectNamespace(); }
    testsupport::TempHives Hives;
};

}  // namespace

// A signal that comes while the start's error box is open (the display
// objects cannot be opened, and no window exists yet) answers the box and
// ends the console within 3 s, as File > Exit would end it at that point:
// the settings, never loaded, are not written, and nothing of the link is
// left behind.
TEST_P(ConsoleEndedBySignalAtItsStart, AnswersTheBoxAndEnds) {
    const auto& [failure, signal] = GetParam();
    StoreZoom(2);
    const std::string stored = testsupport::ReadFileText(Hives.UserHive());
    const std::string mutexFile = "/dev/shm" + platform::KernelObjectPath(DisplayMutexName);
    const TRemovedAtEnd blocker(mutexFile);
    if (!failure.Make(mutexFile))
        GTEST_SKIP() << "cannot make " << failure.Name << " here";
    TConsoleProgram console;
    ASSERT_TRUE(console.Started());
    ASSERT_TRUE(console.WaitUntilWaitingForEvents()) << "the console ended at its start";
    ASSERT_FALSE(ObjectExists(DisplayEventName)) << "the link opened: there is no box of the start";
    console.Signal(signal.Number);
    EXPECT_EQ(console.WaitWithin(3000), 0) << "-1: ended by the signal itself, -2: still running after 3 s";
    EXPECT_EQ(testsupport::ReadFileText(Hives.UserHive()), stored) << "settings never loaded were written";
    for (const char* name : {DisplayEventName, DisplayMappingName})
        EXPECT_FALSE(ObjectExists(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ConsoleEndedBySignalAtItsStart,
    ::testing::Combine(::testing::Values(TStartFailure{"AFolderUnderTheMutexsName", MakeFolder},
                                         TStartFailure{"AnotherUsersMutex", MakeAnotherUsersObject}),
                       EndSignals),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    });

namespace {

class ConsoleEndedBySignalWithSettingsItCannotWrite : public ::testing::TestWithParam<TEndSignal> {
protected:
    void SetUp() override { display_test::UseOwnObjectNamespace(); }
    testsupport::TempHives Hives;
};

}  // namespace

// The settings cannot be written at the end (the hive may only be read):
// the end that a signal asked for is not held up by the error box that File
// > Exit would show, as nobody may be there to answer it; the console ends
// within 3 s all the same, the hive as it was and the link closed.
TEST_P(ConsoleEndedBySignalWithSettingsItCannotWrite, EndsWithinAMoment) {
    VddFileName = std::filesystem::path(VISTREL_PROGRAM).parent_path().string() + "/vistrel.dll";
    InstallVdd();
    StoreZoom(2);
    ASSERT_EQ(chmod(Hives.UserHive().c_str(), 0444), 0);
    const std::string stored = testsupport::ReadFileText(Hives.UserHive());
    TConsoleProgram console;
    ASSERT_TRUE(console.Started());
    ASSERT_TRUE(console.WaitUntilWaitingForEvents()) << "the console ended at its start";
    console.Signal(GetParam().Number);
    EXPECT_EQ(console.WaitWithin(3000), 0) << "-1: ended by the signal itself, -2: still running after 3 s";
    EXPECT_EQ(testsupport::ReadFileText(Hives.UserHive()), stored);
    for (const char* name : {DisplayMutexName, DisplayEventName, DisplayMappingName})
        EXPECT_FALSE(ObjectExists(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleEndedBySignalWithSettingsItCannotWrite,
                         EndSignals,
                         [](const auto& info) { return std::string(info.param.Name); });
