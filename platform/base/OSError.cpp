#include "platform/base/OSError.h"

#include <cerrno>
#include <cstring>

#include "platform/base/CodePage.h"

namespace platform {

namespace {

std::string OSErrorText(int32_t errorCode) {
    return "System Error.  Code: " + std::to_string(errorCode) + ".\n" + SysErrorMessage(errorCode);
}

}  // namespace

EOSError::EOSError(int32_t errorCode) : Exception(OSErrorText(errorCode)), FErrorCode(errorCode) {}

std::string SysErrorMessage(int32_t errorCode) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    // In the locale's language and character set, which need not be the
    // code page's.
    return text ? LocaleTextToAnsi(text) : "";
}

std::string FileErrorMessage(int32_t errorCode) {
    return errorCode == EWOULDBLOCK ? "The file is in use by another program" : SysErrorMessage(errorCode);
}

void RaiseLastOSError() {
    RaiseLastOSError(errno);
}

void RaiseLastOSError(int32_t errorCode) {
    throw EOSError(errorCode);
}

}  // namespace platform
