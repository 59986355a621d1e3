#include "platform/base/FileLock.h"

#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(int64_t ms) {
    const timespec pause{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

bool Lock(int handle, int operation, uint32_t waitMs) {
    // flock has no time limit of its own: a holder is asked again at growing
    // intervals (as version control tools wait for their lock files), which
    // costs nothing while nobody else holds the file.
    const int64_t deadline = NowMs() + waitMs;
    for (int64_t pause = 1;; pause = std::min<int64_t>(pause * 2, 50)) {
        if (flock(handle, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        SleepMs(std::min(pause, left));
    }
}

}  // namespace

TLockDeadline::TLockDeadline(uint32_t waitMs) : FDeadlineMs(NowMs() + waitMs) {}

uint32_t TLockDeadline::MsLeft() const {
    const int64_t left = FDeadlineMs - NowMs();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

bool LockExclusively(int handle, uint32_t waitMs) { return Lock(handle, LOCK_EX, waitMs); }

bool LockShared(int handle, uint32_t waitMs) { return Lock(handle, LOCK_SH, waitMs); }

bool NoLockService(int code) { return code == ENOLCK || code == ENOSYS || code == EOPNOTSUPP; }

}  // namespace platform
