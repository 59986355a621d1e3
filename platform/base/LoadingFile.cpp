#include "platform/base/LoadingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/ErrnoKeeper.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileNames.h"
#include "platform/base/PreviousContent.h"
#include "platform/base/ReplacingFile.h"
#include "platform/base/SiblingFile.h"

namespace platform {

TLoadingFile::TLoadingFile(const AnsiString& fileName) {
    // The file that the name leads to, through its links, as a save writes it.
    const std::string path = FollowLinks(SystemFileName(fileName));
    if (path.empty())
        return;  // links that go round (ELOOP)
    // A save that replaced the file while the load waited for it leaves the
    // load the new file to open, within the same wait.
    const TLockDeadline deadline;
    for (;;) {
        const TStep step = Open(fileName, path, deadline);
        if (step == TStep::Done)
            return;
        const TErrnoKeeper keep;
        Close();
        if (step == TStep::Failed)
            return;
        if (deadline.MsLeft() == 0) {
            FFailedWhenOpen = true;
            errno = EWOULDBLOCK;
            return;
        }
    }
}

TLoadingFile::~TLoadingFile() { Close(); }

void TLoadingFile::Close() {
    if (FContent >= 0 && FContent != FFile)
        close(FContent);
    for (int* handle : {&FFile, &FLockHolder}) {
        if (*handle >= 0)
            close(*handle);  // releases the lock
        *handle = -1;
    }
    FContent = -1;
}

TLoadingFile::TStep TLoadingFile::Open(const AnsiString& fileName, const std::string& path,
                                       const TLockDeadline& deadline) {
    FFile = OpenRegularFile(fileName);
    if (FFile < 0)
        return TStep::Failed;
    FFailedWhenOpen = true;
    // A file system without locks cannot keep a load from a save: the load
    // goes on as it would have without them.
    const bool locked = LockShared(FFile, deadline.MsLeft());
    if (!locked && !NoLockService(errno))
        return TStep::Failed;
    if (!StillNamed(path, FFile))
        return TStep::Again;
    TInterruptedWrite interrupted(FFile, path);
    if (!interrupted.Found()) {
        FContent = FFile;
        return TStep::Done;
    }
    // Only a load that holds the file alone may settle it: without locks, a
    // save may be on its way, and the load reads the whole version where it
    // is. So does a load that may not write the file.
    const int writable = locked ? OpenToSettle(path) : -1;
    if (writable < 0) {
        FContent = WholeVersion(interrupted);
        return FContent >= 0 ? TStep::Done : TStep::Failed;
    }
    return Settle(path, writable, deadline);
}

// The file open for writing, when it is the one that the load holds.
int TLoadingFile::OpenToSettle(const std::string& path) const {
    // Without waiting, should the name lead to a pipe by now.
    const int writable = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (writable >= 0 && !SameFile(writable, FFile)) {
        close(writable);
        return -1;
    }
    return writable;
}

// Settles the interrupted write under the exclusive lock, taken on the
// handle that may write (a file system that makes its locks of byte ranges,
// as NFS does, takes an exclusive one only there), so the shared one goes
// first: whoever took the file meanwhile may have settled it already, or
// replaced it.
TLoadingFile::TStep TLoadingFile::Settle(const std::string& path, int writable, const TLockDeadline& deadline) {
    FLockHolder = writable;
    flock(FFile, LOCK_UN);
    if (!LockExclusively(writable, deadline.MsLeft()))
        return TStep::Failed;
    if (!StillNamed(path, writable))
        return TStep::Again;
    TInterruptedWrite interrupted(writable, path);
    // One that could not put the copy back reads the whole version where it is.
    FContent = !interrupted.Found() || interrupted.Settle(writable) ? FFile : WholeVersion(interrupted);
    return FContent >= 0 ? TStep::Done : TStep::Failed;
}

// The whole version where it is, for a load that may not settle the write;
// -1 where there is none to read.
int TLoadingFile::WholeVersion(const TInterruptedWrite& interrupted) {
    const int content = interrupted.WholeVersion(FFile);
    if (content < 0 && interrupted.CopyMissing()) {
        const TErrnoKeeper keep;
        FMissingCopy = interrupted.CopyPath();
    }
    return content;
}

}  // namespace platform
