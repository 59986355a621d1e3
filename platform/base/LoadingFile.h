#pragma once

#include <string>

#include "platform/base/Exception.h"
#include "platform/base/FileLock.h"

namespace platform {

// A file open for a load. It holds the lock that loads share (FileLock), so
// that it never sees a save write the file, and waits a few seconds for a
// save in progress; a write in place that did not commit (PreviousContent)
// is settled first, under the exclusive lock, so that what the load reads is
// one whole version of the file, which no later failure takes away. A
// reader that may not settle it reads the whole version where it is.
class TInterruptedWrite;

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
    // Where the copy of the previous content was kept when an interrupted
    // write left the file incomplete and the copy cannot be found; empty
    // otherwise.
    const std::string& MissingCopy() const { return FMissingCopy; }

private:
    enum class TStep { Done, Again, Failed };
    TStep Open(const AnsiString& fileName, const std::string& path, const TLockDeadline& deadline);
    int OpenToSettle(const std::string& path) const;
    int WholeVersion(const TInterruptedWrite& interrupted);
    TStep Settle(const std::string& path, int writable, const TLockDeadline& deadline);
    void Close();

    int FFile = -1;        // holds the shared lock
    int FLockHolder = -1;  // the file open for writing, which holds the exclusive one while it is settled
    int FContent = -1;     // the file, or the copy that holds its whole version
    bool FFailedWhenOpen = false;
    std::string FMissingCopy;
};

}  // namespace platform
