#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

// A forked child process that runs a function and reports its exit status,
// with a pipe each way for step-by-step hand-overs between the two sides.
class TChildProcess {
public:
    explicit TChildProcess(const std::function<int(TChildProcess&)>& body) {
        if (pipe(FToChild) != 0 || pipe(FToParent) != 0)
            std::abort();
        FPid = fork();
        if (FPid == 0) {
            FInChild = true;
            close(FToChild[1]);
            close(FToParent[0]);
            _exit(body(*this));
        }
        close(FToChild[0]);
        close(FToParent[1]);
    }
    ~TChildProcess() {
        if (FPid > 0 && !FReaped && FKillAtEnd)
            Kill();
        if (FPid > 0 && !FReaped)
            Wait();
        close(FInChild ? FToChild[0] : FToChild[1]);
        close(FInChild ? FToParent[1] : FToParent[0]);
    }

    // One byte to the other side, and waiting for one from it.
    void Send(char c) { (void)!write(FInChild ? FToParent[1] : FToChild[1], &c, 1); }
    char Receive() {
        char c = 0;
        return read(FInChild ? FToChild[0] : FToParent[0], &c, 1) == 1 ? c : '\0';
    }
    // A byte from the child, or '\0' when none comes within timeoutMs: a
    // guard against a side that hangs, so the test fails instead.
    char ReceiveWithin(int timeoutMs) {
        pollfd in{FToParent[0], POLLIN, 0};
        return poll(&in, 1, timeoutMs) == 1 ? Receive() : '\0';
    }
    // A child that may hang (the fault under test) is killed rather than
    // waited for when the test ends early.
    void KillWhenDestroyed() { FKillAtEnd = true; }
    pid_t Pid() const { return FPid; }
    void Kill(int signal = SIGKILL) { kill(FPid, signal); }
    // True once the child sleeps in a futex call (the waits of the kernel
    // objects), checked through /proc; false when it ended before that.
    bool WaitUntilAsleepInFutex() const {
        const std::string path = "/proc/" + std::to_string(FPid) + "/syscall";
        for (;;) {
            std::ifstream in(path);
            std::string call;
            if (!(in >> call))
                return false;
            if (call == std::to_string(SYS_futex))
                return true;
            std::this_thread::yield();  // "running", or in another call on its way
        }
    }
    // The child's exit code (-1 when it did not exit normally).
    int Wait() {
        int status = 0;
        waitpid(FPid, &status, 0);
        FReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int FToChild[2]{};
    int FToParent[2]{};
    pid_t FPid = -1;
    bool FInChild = false;
    bool FReaped = false;
    bool FKillAtEnd = false;
};

// Gives the process's kernel objects names of their own, so test processes
// that ctest runs side by side never meet.
inline void UseOwnObjectNamespace() {
    const std::string ns = "kavrin_test_" + std::to_string(getpid()) + "_";
    setenv("KAVRIN_OBJECT_NAMESPACE", ns.c_str(), 1);
}
