#pragma once

#include <chrono>
#include <string>

#include "platform/base/Exception.h"

namespace platform {

// A file open for a load. It holds the lock that loads share (FileLock), so
// that it never sees a save write the file, and waits a few seconds for a
// save in progress; a write in place that did not commit (PreviousContent)
// is settled first, under the exclusive lock, so that what the load reads is
// one whole version of the file, which no later failure takes away. A
// reader that may not settle it reads the whole version where it is.
class TLoadingFile {
public:
    // fileName is in the code page. Handle() is -1 when the file cannot be
    // loaded; errno says why (EWOULDBLOCK: another program held it longer
    // than a load waits).
    explicit TLoadingFile(const AnsiString& fileName);
    ~TLoadingFile();
    TLoadingFile(const TLoadingFile&) = delete;
    TLoadingFile& operator=(const TLoadingFile&) = delete;

    // The content to read, at its start.
    int Handle() const { return FContent; }
    // Whether it failed once the file was open: with the lock or the
    // settling, rather than with the file's name or kind.
    bool FailedWhenOpen() const { return FFailedWhenOpen; }

private:
    using TDeadline = std::chrono::steady_clock::time_point;
    enum class TStep { Done, Again, Failed };
    TStep Open(const AnsiString& fileName, const std::string& path, const TDeadline& deadline);
    TStep Settle(const std::string& path, bool locked, const TDeadline& deadline);

    int FFile = -1;     // holds the lock
    int FContent = -1;  // the file, or the copy that holds its whole version
    bool FFailedWhenOpen = false;
};

}  // namespace platform
