#pragma once

#include <cstdint>

namespace platform {

// What /proc says of a thread: its state letter and its start time in clock
// ticks since boot; false when there is no such thread (errno tells why).
bool ReadThreadStat(uint32_t tid, char& state, uint64_t& startTime);

// The calling thread as a mutex's owner word names it: its id in the low
// half (FUTEX_TID_MASK), the low 32 bits of its start time in the high half
// (0 without /proc). 0, with errno set, while it cannot be known; errno
// stays as it was otherwise.
uint64_t MyIdentity();

// Whether /proc answers for threads at all: without it (a sandbox that does
// not mount it) no holder can be told gone, and none is.
bool ThreadsVisible();

}  // namespace platform
