#pragma once

// The exclusive lock (flock) that the suite holds on a file while it loads
// or saves it, so that two programs never work on one file at the same time:
// a load, a save that replaces the file and a save that writes it in place
// all take this one lock on the file itself. The kernel lets go of it when
// the holder's handle closes, also when the holder is killed.

#include <cstdint>

namespace platform {

inline constexpr uint32_t kLockWaitForever = UINT32_MAX;

// Takes the exclusive lock of the open file, waiting at most waitMs for
// another holder to let go (0: not at all). False with errno set: EWOULDBLOCK
// when another still holds it.
bool LockExclusively(int handle, uint32_t waitMs);

}  // namespace platform
