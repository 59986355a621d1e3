#include "platform/base/KeyedHash.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/base/Exception.h"

namespace platform {

namespace {

TSipKey RandomKey() {
    TSipKey key;
    auto* bytes = reinterpret_cast<unsigned char*>(&key);
    size_t filled = 0;
    while (filled < sizeof key) {
        const ssize_t got = getrandom(bytes + filled, sizeof key - filled, 0);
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
