// Who a thread is, as far as /proc tells: its id and start time, for the
// owner word of a mutex and for the waiters that judge a holder by it. It
// trusts what /proc answers, and keeps the calling thread's identity once
// known (a forked child learns its own anew).

#include "platform/base/ThreadIdentity.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

bool ReadThreadStat(uint32_t tid, char& state, uint64_t& startTime) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t length = read(fd, text, sizeof text - 1);
    const int readError = errno;
    close(fd);
    errno = length < 0 ? readError : EIO;  // EIO: what stands there is no thread's status
    if (length <= 0)
        return false;
    text[length] = '\0';
    // The name in brackets may hold blanks and brackets: the fields after it
    // start at the last ")". The state is field 3, the start time field 22.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return false;
    char* end = nullptr;
    for (int field = 3; field <= 22; ++field) {
        while (*++p == ' ') {
        }
        if (field == 3)
            state = *p;
        if (field == 22)
            startTime = std::strtoull(p, &end, 10);
        while (*p && *p != ' ')
            ++p;
        if (!*p && field < 22)
            return false;
    }
    return end != nullptr;
}

namespace {

// 0 until first needed.
thread_local uint64_t CurrentIdentity = 0;

// A forked child is another thread than the one it was copied from.
void ForgetIdentityAfterFork() {
    CurrentIdentity = 0;
}

}  // namespace

uint64_t MyIdentity() {
    if (CurrentIdentity == 0) {
        static std::once_flag forkHandler;
        std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, ForgetIdentityAfterFork); });
        const int callersErrno = errno;
        const uint32_t tid = uint32_t(gettid());
        char state = 0;
        uint64_t start = 0;
        // Without /proc there is no start time, and none can be compared
        // (see OwnerGone); any other failure (no descriptor left) may pass, so
        // nothing is kept and the caller fails this once.
        if (!ReadThreadStat(tid, state, start)) {
            if (errno != ENOENT)
                return 0;
            start = 0;
        }
        CurrentIdentity = uint64_t(uint32_t(start)) << 32 | (tid & FUTEX_TID_MASK);
        errno = callersErrno;  // what /proc said on the way is nobody's failure
    }
    return CurrentIdentity;
}

bool ThreadsVisible() {
    char state = 0;
    uint64_t start = 0;
    return ReadThreadStat(uint32_t(gettid()), state, start);
}

}  // namespace platform
