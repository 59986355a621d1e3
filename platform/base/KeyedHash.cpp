/*
 * Fills the process's SipHash key with system random bytes, from getrandom or, when that call is
 * refused with ENOSYS or EPERM, from /dev/urandom. ProcessHashKey draws the key once, on its first
 * call, and returns the same key afterwards.
 */
#include "platform/base/KeyedHash.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/Exception.h"

namespace platform {

namespace {

// The system's random bytes through the call, or, where a sandbox refuses
// the call, through its device.
ssize_t ReadRandom(unsigned char* bytes, size_t size) {
    const ssize_t got = getrandom(bytes, size, 0);
    // Only ENOSYS and EPERM fall back to the device; success and any other error are returned as
    // they are.
    if (got >= 0 || (errno != ENOSYS && errno != EPERM))
        return got;
    const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0)
        return -1;
    const ssize_t read = ::read(device, bytes, size);
    close(device);
    return read;
}

TSipKey RandomKey() {
    TSipKey key;
    auto* bytes = reinterpret_cast<unsigned char*>(&key);
    size_t filled = 0;
    // Either source may return fewer bytes than asked, so reads continue until the key is full.
    while (filled < sizeof key) {
        const ssize_t got = ReadRandom(bytes + filled, sizeof key - filled);
        // An interrupted read is retried, while any other failure or a read of zero bytes fails
        // the assertion.
        if (got < 0 && errno == EINTR)
            continue;
        Assert(got > 0, "no random bytes for the hash key");
        filled += static_cast<size_t>(got);
    }
    return key;
}

}  // namespace

const TSipKey& ProcessHashKey() {
    static const TSipKey key = RandomKey();
    return key;
}

}  // namespace platform
