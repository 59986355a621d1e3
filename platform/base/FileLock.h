#pragma once

// The lock (flock) that the suite holds on a file while it loads or saves
// it: loads share it, and a save (whether it replaces the file or writes it
// in place) holds it alone, so no load ever sees a file being written and
// two saves never write one file at once. The kernel lets go of it when the
// holder's handle closes, also when the holder is killed.

#include <cstdint>

namespace platform {

// How long a load or a save waits for another program's save (or load) of
// the file before it gives up and says the file is in use.
inline constexpr uint32_t kFileLockWaitMs = 3000;

// The moment by which a load or save gives up waiting for the file, from
// its start: a file that other saves replace one after another while it
// waits is waited for that long in all.
class TLockDeadline {
public:
    explicit TLockDeadline(uint32_t waitMs = kFileLockWaitMs);
    // What is left of the wait; 0 once it is over.
    uint32_t MsLeft() const;

private:
    int64_t FDeadlineMs;
};

// Takes the lock of the open file, waiting at most waitMs for other holders
// to let go (0: not at all). Taking one lock over the other that the handle
// holds lets go of that one first. False with errno set: EWOULDBLOCK when
// another still holds it.
bool LockExclusively(int handle, uint32_t waitMs);
bool LockShared(int handle, uint32_t waitMs);

// Whether a lock failed because the file system has no locks at all (a
// network mount without a lock service): the work then goes on without one,
// as nothing could keep two programs apart there anyway.
bool NoLockService(int code);

}  // namespace platform
