#pragma once

#include <cerrno>

namespace platform {

// Keeps errno across clean-up calls that may overwrite it, so that a caller
// still learns why the call that failed did.
class TErrnoKeeper {
public:
    TErrnoKeeper() : FErrno(errno) {}
    ~TErrnoKeeper() { errno = FErrno; }
    TErrnoKeeper(const TErrnoKeeper&) = delete;
    TErrnoKeeper& operator=(const TErrnoKeeper&) = delete;

private:
    int FErrno;
};

}  // namespace platform
