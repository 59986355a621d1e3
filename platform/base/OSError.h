#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Exception.h"

namespace platform {

// An operating-system call failed: carries the system's error code and shows
// it with the system's own text for it.
class EOSError : public Exception {
public:
    explicit EOSError(int32_t errorCode);
    int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    int32_t FErrorCode;
};

// The system's text for an error code ("No such file or directory"), in the
// code page.
std::string SysErrorMessage(int32_t errorCode);

// Why a file could not be used, for a line of a message: the system's text,
// but for a file that another program held longer than the suite waits.
std::string FileErrorMessage(int32_t errorCode);

// Raise EOSError for the calling thread's last error (errno) or a given code.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int32_t errorCode);

}  // namespace platform
