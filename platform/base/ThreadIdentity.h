#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// What /proc says of a thread: its state letter and its start time in clock
// ticks since boot; false when there is no such thread (errno tells why).
bool ReadThreadStat(uint32_t tid, char& state, uint64_t& startTime);

// What the calling process can tell of itself through /proc.
struct TProcessView {
    // The /proc that it sees is its own PID namespace's, so that thread ids
    // looked up there are the ids it knows. Not so without /proc, or in a PID
    // namespace of its own under the /proc of the namespace around it
    // (`unshare -p -f` without --mount-proc), where they name strangers.
    bool OwnProc;
    // Its PID and time namespaces as one number: the inode numbers of
    // /proc/self/ns/pid (high half) and /proc/self/ns/time (low half; 0 on a
    // kernel without time namespaces). 0 when it cannot tell (not OwnProc).
    uint64_t Spaces;
};

// Learnt once for the process (a forked child learns it anew); nullopt,
// with errno set, while it cannot be learnt (no descriptor left).
std::optional<TProcessView> ProcessView();

// A thread's start time as an owner word holds it: the low 31 bits, at bit
// 32 and up, since the word's top bit is the mutex's own mark.
constexpr uint64_t StartStamp(uint64_t startTime) { return (startTime & 0x7FFFFFFF) << 32; }
constexpr uint64_t StartStampMask = StartStamp(~uint64_t(0));

// The calling thread as a mutex's owner word names it: its id in the low
// bits (FUTEX_TID_MASK), its StartStamp (0 without a /proc of its own). 0,
// with errno set, while it cannot be known; errno stays as it was otherwise.
uint64_t MyIdentity();

// Whether /proc answers for threads at all, for a process of that view (the
// caller's own): without a /proc of its own (a sandbox that does not mount
// it, a namespace that sees another's) no holder can be told gone, and none
// is.
bool ThreadsVisible(const TProcessView& view);

}  // namespace platform
