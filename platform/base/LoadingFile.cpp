#include "platform/base/LoadingFile.h"

#include <fcntl.h>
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

namespace {

uint32_t MsLeft(const std::chrono::steady_clock::time_point& deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

}  // namespace

TLoadingFile::TLoadingFile(const AnsiString& fileName) {
    // The file that the name leads to, through its links, as a save writes it.
    const std::string path = FollowLinks(SystemFileName(fileName));
    if (path.empty())
        return;  // links that go round (ELOOP)
    const TDeadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFileLockWaitMs);
    // A save that replaced the file while the load waited for it leaves the
    // load the new file to open.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const TStep step = Open(fileName, path, deadline);
        if (step == TStep::Done)
            return;
        const TErrnoKeeper keep;
        if (FContent >= 0 && FContent != FFile)
            close(FContent);
        if (FFile >= 0)
            close(FFile);
        FFile = FContent = -1;
        if (step == TStep::Failed)
            return;
    }
    FFailedWhenOpen = true;
    errno = EAGAIN;
}

TLoadingFile::~TLoadingFile() {
    if (FContent >= 0 && FContent != FFile)
        close(FContent);
    if (FFile >= 0)
        close(FFile);  // releases the lock
}

TLoadingFile::TStep TLoadingFile::Open(const AnsiString& fileName, const std::string& path,
                                       const TDeadline& deadline) {
    FFile = OpenRegularFile(fileName);
    if (FFile < 0)
        return TStep::Failed;
    FFailedWhenOpen = true;
    // A file system without locks cannot keep a load from a save: the load
    // goes on as it would have without them.
    const bool locked = LockShared(FFile, MsLeft(deadline));
    if (!locked && !NoLockService(errno))
        return TStep::Failed;
    if (!StillNamed(path, FFile))
        return TStep::Again;
    if (!TInterruptedWrite(FFile, path).Found()) {
        FContent = FFile;
        return TStep::Done;
    }
    return Settle(path, locked, deadline);
}

// Settles the interrupted write under the exclusive lock, which lets go of
// the shared one for a moment: whoever took the file meanwhile may have
// settled it already, or replaced it.
TLoadingFile::TStep TLoadingFile::Settle(const std::string& path, bool locked, const TDeadline& deadline) {
    if (locked && !LockExclusively(FFile, MsLeft(deadline)))
        return TStep::Failed;
    if (!StillNamed(path, FFile))
        return TStep::Again;
    TInterruptedWrite interrupted(FFile, path);
    const int writable = interrupted.Found() ? open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) : -1;
    const bool settled = !interrupted.Found() || (writable >= 0 && SameFile(writable, FFile) && interrupted.Settle(writable));
    if (writable >= 0)
        close(writable);
    // A reader that may not write the file (or could not put the copy
    // back) reads the whole version where it is.
    FContent = settled ? FFile : interrupted.WholeVersion(FFile);
    return FContent >= 0 ? TStep::Done : TStep::Failed;
}

}  // namespace platform
