#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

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
};

// Gives the process's kernel objects names of their own, so test processes
// that ctest runs side by side never meet.
inline void UseOwnObjectNamespace() {
    const std::string ns = "kavrin_test_" + std::to_string(getpid()) + "_";
    setenv("KAVRIN_OBJECT_NAMESPACE", ns.c_str(), 1);
}
