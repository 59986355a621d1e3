#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/SyncObjs.h"

namespace platform {

// Sleeping on a word of shared memory and the monotonic clock that such
// sleeps measure their limits on; used by the mutex and the event only.

// The monotonic clock's time timeoutMs from now.
timespec DeadlineAfter(uint32_t timeoutMs);
bool Passed(const timespec& deadline);
const timespec& Earlier(const timespec& a, const timespec& b);

// Futex calls on a word that several processes map (so not the private
// kind). A wait sleeps while the word holds expected, until woken or until
// the deadline on the monotonic clock (none: no limit).
long FutexWait(void* word, uint32_t expected, const timespec* deadline);
long FutexWakeAll(void* word);

// errno as a wait's caller had it. What the wait meets on its way (a /proc
// entry that tells of the holder, the end of a sleep) is no failure of the
// caller's: a wait that ends taken or by its limit gives it back.
class TCallersErrno {
public:
    TCallersErrno() : FErrno(errno) {}
    TWaitResult Ended(TWaitResult result) const {
        errno = FErrno;
        return result;
    }

private:
    int FErrno;
};

}  // namespace platform
