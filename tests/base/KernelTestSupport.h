#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/SyncObjs.h"

// True once the thread whose syscall file of /proc that is sleeps in one of
// these system calls; false when it ended before that (a thread that has
// ended but is not reaped yet names no call, and its state says why).
inline bool WaitUntilInCall(const std::string& syscallPath, std::initializer_list<long> calls) {
    const std::string statPath = syscallPath.substr(0, syscallPath.rfind('/')) + "/stat";
    for (;;) {
        std::ifstream in(syscallPath);
        std::string call;
        if (!(in >> call))
            return false;
        for (long wanted : calls)
            if (call == std::to_string(wanted))
                return true;
        if (call == "-1") {
            std::ifstream stat(statPath);
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t end = text.rfind(')');
            if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] == 'Z' || text[end + 2] == 'X')
                return false;
        }
        std::this_thread::yield();  // "running", or in another call on its way
    }
}

// True once that thread sleeps in a futex call (the waits of the kernel
// objects); false when it ended before that.
inline bool WaitUntilInFutex(const std::string& syscallPath) {
    return WaitUntilInCall(syscallPath, {SYS_futex});
}

// Whether a child process of ours ends within timeoutMs (it is not reaped).
inline bool EndsWithin(pid_t pid, int timeoutMs) {
    const int process = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{process, POLLIN, 0};
    const bool inTime = process >= 0 && poll(&ended, 1, timeoutMs) == 1;
    if (process >= 0)
        close(process);
    return inTime;
}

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
            _exit(RunInChild(body));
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
    bool WaitUntilAsleepInFutex() const { return WaitUntilInFutex("/proc/" + std::to_string(FPid) + "/syscall"); }
    // The child's exit code, -1 when it did not exit normally, NotEnded when
    // it had not ended within timeoutMs (it is killed then).
    static constexpr int NotEnded = -2;
    int WaitWithin(int timeoutMs) {
        const bool inTime = EndsWithin(FPid, timeoutMs);
        if (!inTime)
            Kill();
        const int code = Wait();
        return inTime ? code : NotEnded;
    }
    // The child's exit code (-1 when it did not exit normally).
    int Wait() {
        int status = 0;
        waitpid(FPid, &status, 0);
        FReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Nothing the body raises may go on to run the rest of the parent's
    // program in the child.
    int RunInChild(const std::function<int(TChildProcess&)>& body) {
        try {
            return body(*this);
        } catch (...) {
            return RaisedInChild;
        }
    }
    static constexpr int RaisedInChild = 99;

    int FToChild[2]{};
    int FToParent[2]{};
    pid_t FPid = -1;
    bool FInChild = false;
    bool FReaped = false;
    bool FKillAtEnd = false;
};

// A child's body: takes the mutex "M", says 'h' and keeps it until it is
// killed.
inline int HoldMutexUntilKilled(TChildProcess& self) {
    auto theirs = platform::TNamedMutex::Open("M");
    if (!theirs || theirs->WaitFor() != platform::TWaitResult::wrSignaled)
        return 1;
    self.Send('h');
    for (;;)
        pause();
}

// Gives the process's kernel objects names of their own, so test processes
// that ctest runs side by side never meet.
inline void UseOwnObjectNamespace() {
    const std::string ns = "kavrin_test_" + std::to_string(getpid()) + "_";
    setenv("KAVRIN_OBJECT_NAMESPACE", ns.c_str(), 1);
}

// A thread id that names no thread now.
inline uint32_t ThreadIdThatDoesNotExist() {
    for (uint32_t tid = 4194303;; --tid)
        if (access(("/proc/" + std::to_string(tid)).c_str(), F_OK) != 0)
            return tid;
}

// What any process of the user may do to the shared block of a mutex or an
// event: write over its first page (bytes past the object's end included,
// as a peer's mapping of the page allows), or cut it short.
struct TSyncAttack {
    std::string Name;
    std::function<void(uint32_t* words, size_t count)> Write;  // none: cut to 0 bytes
};

inline std::vector<TSyncAttack> SyncAttacks() {
    auto everyWord = [](uint32_t value) {
        return [value](uint32_t* words, size_t count) { std::fill(words, words + count, value); };
    };
    const uint32_t nobody = ThreadIdThatDoesNotExist();
    std::vector<TSyncAttack> attacks = {
        {"every word 2", everyWord(2)},
        {"every word 0xFFFFFFFF", everyWord(0xFFFFFFFF)},
        {"every word 177", everyWord(177)},
        {"every word a thread id that does not exist", everyWord(nobody)},
        // Where a process-shared robust recursive mutex of the C library has
        // its lock, owner and kind words: priority-inheriting, held by a
        // thread that does not exist.
        {"a robust mutex's words: priority-inheriting, owner gone",
         [nobody](uint32_t* words, size_t) {
             words[2] = nobody;
             words[4] = nobody;
             words[6] = 177;
         }},
    };
    for (unsigned seed : {1u, 2u, 3u, 4u})
        attacks.push_back({"random bytes, seed " + std::to_string(seed), [seed](uint32_t* words, size_t count) {
                               std::mt19937 random(seed);
                               for (size_t i = 0; i < count; ++i)
                                   words[i] = uint32_t(random());
                           }});
    attacks.push_back({"cut to 0 bytes", nullptr});
    return attacks;
}

// Carries out the attack on the object of that name.
inline bool Attack(const std::string& name, const TSyncAttack& attack) {
    const int fd = shm_open(platform::KernelObjectPath(name).c_str(), O_RDWR, 0);
    if (fd < 0)
        return false;
    bool done = false;
    if (!attack.Write) {
        done = ftruncate(fd, 0) == 0;
    } else {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            attack.Write(static_cast<uint32_t*>(p), page / sizeof(uint32_t));
            munmap(p, page);
            done = true;
        }
    }
    close(fd);
    return done;
}

// True when every thread of the process but the calling one sleeps (a
// thread that spins is never seen asleep).
inline bool OtherThreadsAsleep() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    const std::string self = std::to_string(gettid());
    bool asleep = true;
    while (dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self)
            continue;
        std::ifstream in("/proc/self/task/" + tid + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        if (end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'S')
            asleep = false;
    }
    closedir(tasks);
    return asleep;
}
