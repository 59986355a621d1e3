/*
 * Loops that carry a whole write, copy or read through on a raw descriptor: each resumes a call
 * cut short by a signal (EINTR), keeps going after a short transfer, and reports a failure as
 * false with errno left by the call that failed.
 */
#include "platform/base/FileIO.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool WriteAll(int handle, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(handle, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;  // a write that stores nothing says no error of its own
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CopyAll(int from, int to) {
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        // A read of 0 bytes is the end of from and counts as success; a short pwrite resumes at
        // offset + done, so 65536 bytes read with 40000 written sends the other 25536 to offset
        // 40000.
        const ssize_t count = pread(from, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0;
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = pwrite(to, buffer + done, static_cast<size_t>(count - done), offset + done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written == 0)
                errno = EIO;
            if (written <= 0)
                return false;
            done += written;
        }
        offset += count;
    }
}

bool ReadAll(int handle, std::string& text) {
    struct stat st;
    // The reserve is only a hint: a failed fstat or a size of 0 skips it, and the loop reads until
    // read returns 0 either way.
    if (fstat(handle, &st) == 0 && st.st_size > 0)
        text.reserve(text.size() + static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(handle, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        text.append(buffer, static_cast<size_t>(count));
    }
}

}  // namespace platform
