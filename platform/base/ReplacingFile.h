#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/base/FileLock.h"
#include "platform/base/SiblingFile.h"

namespace platform {

// The file a path names once its symbolic links are followed, also when the
// last one points to a file that does not exist yet (a save makes it there).
// A relative link counts from the link's folder. Empty, with errno ELOOP,
// when the links go round.
std::string FollowLinks(const std::string& path);

class TPreviousContent;

// Gives a file new content and changes nothing else about it. The content
// goes to a new file beside it (TSiblingFile) that takes its place on
// Commit(), with the previous file's mode, owner, group and extended
// attributes (the user's own, an access list), each given only where the new
// file does not have it already (a file system that cannot change them may
// already match). Where that new file could not keep what the file has
// (another hard link, an owner or group or attribute that this process
// cannot give, a folder it cannot write, a name too long for the hidden
// file's), the file is written in place instead, as a transaction
// (PreviousContent): the content is gathered first, and Sync() puts it into
// the file behind a copy of the previous content, which is put back when
// the write does not commit. A target that is no regular file (a device, a
// pipe) has no content to keep: it is written straight.
//
// Either way the replacement holds the file's exclusive lock (FileLock) from
// the start until it is done, so it never meets another load or save of the
// file; it waits a few seconds for one that holds the file, then fails with
// EWOULDBLOCK. A write in place of the file that an earlier save left
// unsettled is settled first, so a replacement that fails leaves the file
// as it found it.
//
// Until Commit(), and when anything fails, the file keeps its previous
// content; an uncommitted replacement leaves nothing behind, but for a copy
// that it could not put back (KeptCopy()).
class TFileReplacement {
public:
    // Handle() is -1 when the file cannot be written; errno says why.
    // newFileMode is the mode of a file that does not exist yet.
    TFileReplacement(const std::string& path, mode_t newFileMode);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Where the content goes, positioned at its start.
    int Handle() const { return FHandle; }
    // Makes the written content durable, in the file itself where it is
    // written in place; false with errno when it is not.
    bool Sync();
    // After a successful Sync(): the new content becomes the file's; false
    // with errno when it cannot take the file's place.
    bool Commit();
    // Gives up an uncommitted replacement now (as the destructor would):
    // the file gets its previous content back and the lock goes.
    void Abandon();
    // Where the previous content is kept when it could not be put back;
    // empty when the file holds it.
    const std::string& KeptCopy() const { return FKeptCopy; }
    // Where the previous content was kept when an interrupted write left the
    // file incomplete and that copy cannot be found: the file is not
    // written then.
    const std::string& MissingCopy() const { return FMissingCopy; }
    // Another load or save held the file longer than a save waits.
    bool HeldByAnother() const { return FHeldByAnother; }

private:
    // Straight: a device or pipe; Replace: a new file takes the file's place;
    // InPlace: the file itself, from a spool; Created: a file that was not
    // there, made and written under its name; Unnamed: a file that was not
    // there, named when it is complete.
    enum class TWay { Straight, Replace, InPlace, Created, Unnamed };

    void Start(mode_t newFileMode);
    bool LockTarget(struct stat& st, bool& exists);
    bool SettleTarget();
    bool StartReplace(const struct stat* previous, mode_t mode);
    bool StartInPlace();
    bool BeginInPlace();
    bool StartNewInPlace(mode_t mode);
    bool WriteInPlace();
    bool CommitInPlace();
    bool TakeTurnInPlace();
    void Undo();
    void Close();

    std::string FTargetPath;
    TLockDeadline FDeadline;                     // for the file's lock, from the start
    TWay FWay = TWay::Straight;
    int FHandle = -1;                            // where the content goes
    int FFile = -1;                              // the file, when it is written in place
    int FLockHandle = -1;                        // holds the lock of a file that exists
    std::unique_ptr<TSiblingFile> FSibling;      // when replacing
    std::unique_ptr<TPreviousContent> FPrevious; // when writing an existing file in place
    bool FSynced = false;
    bool FEmptied = false;                       // the file written in place no longer holds its previous content
    bool FDone = false;                          // committed or abandoned
    bool FHeldByAnother = false;
    std::string FKeptCopy;
    std::string FMissingCopy;
};

// The line that a failed save's message ends with where the previous
// content could not be put back: where it is kept. Empty when keptCopy is.
std::string KeptCopyLine(const std::string& keptCopy);
// The reason that a load or save of a file gives when an interrupted write
// left it incomplete and the copy of its previous content is not where it
// was kept (missingCopy): two lines.
std::string MissingCopyReason(const std::string& missingCopy);

// Writes a file so that it is never seen half-written (TFileReplacement),
// through a buffer. A new file's mode follows the umask.
//
// Raises "Cannot create file %s" when the file cannot be written or is
// write-protected, and "Stream write error" when a write fails, each with
// the system's reason on a line of its own, and where the previous content
// could not be put back, a line that says where it is kept. The file is
// given up before the error is raised.
class TReplacingFileWriter {
public:
    // fileName is in the code page, as the model holds it.
    explicit TReplacingFileWriter(const std::string& fileName);
    ~TReplacingFileWriter();
    TReplacingFileWriter(const TReplacingFileWriter&) = delete;
    TReplacingFileWriter& operator=(const TReplacingFileWriter&) = delete;

    void Write(const void* data, size_t size);
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& text);
    void Discard();

    std::string FFileName;  // as given, for messages
    std::unique_ptr<TFileReplacement> FReplacement;
    std::FILE* FFile = nullptr;
    bool FCommitted = false;
};

}  // namespace platform
