#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// The file a path names once its symbolic links are followed, also when the
// last one points to a file that does not exist yet (a save makes it there).
// A relative link counts from the link's folder. Empty, with errno ELOOP,
// when the links go round.
std::string FollowLinks(const std::string& path);

// A new file beside a target, hidden and named after it
// (".NAME.kavrin-new-XXXXXX"), that takes the target's place when complete.
// It is locked (flock) from before anyone can find it until it has taken
// that place or is removed, so a writer that is killed on the way leaves a
// file that nobody holds: each new one first removes the files of its target
// that nobody holds, while a live writer's stays. Only a file that a writer
// made counts: besides its name and the lock, it carries the writer's mark
// (an extended attribute) wherever the file system keeps one, so a user's
// file of the same name form stays. The mark goes as the file takes the
// target's place.
//
// Writers write through a duplicate of Handle() when they close before the
// file takes its place: the lock lasts as long as the handle itself.
class TSiblingFile {
public:
    // targetPath is the system's name of the target (SystemFileName). Handle()
    // is -1 when the file cannot be made; errno says why.
    explicit TSiblingFile(const std::string& targetPath);
    ~TSiblingFile();  // removes the file unless it took the target's place
    TSiblingFile(const TSiblingFile&) = delete;
    TSiblingFile& operator=(const TSiblingFile&) = delete;

    int Handle() const { return FHandle; }
    const std::string& Path() const { return FPath; }
    // Renames the file over the target; false with errno set when that fails.
    bool TakePlace();

private:
    std::string FTargetPath;
    std::string FPath;
    int FHandle = -1;
    bool FPlaced = false;
};

// Removes the files a killed writer left beside the target (its system name):
// its hidden new files that carry the writer's mark and that no live writer holds.
void RemoveLeftoverSiblings(const std::string& targetPath);

class TPreviousContent;

// Gives a file new content and changes nothing else about it. The content
// goes to a new file beside it (TSiblingFile) that takes its place on
// Commit(), with the previous file's mode, owner, group and extended
// attributes (the user's own, an access list). Where that new file could not
// keep what the file has (another hard link, an owner or group or attribute
// that this process cannot give, a folder it cannot write, a name too long
// for the hidden file's), the file is written in place instead, behind a copy
// of its previous content (beside it, else in the user's cache folder) that
// is put back when the write does not complete. A target that is no regular
// file (a device, a pipe) has no content to keep: it is written straight.
//
// Until Commit(), and when anything fails, the file keeps its previous
// content; an uncommitted replacement leaves nothing behind.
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
    // Makes the written content durable; false with errno when it is not.
    bool Sync();
    // After a successful Sync(): the new content becomes the file's; false
    // with errno when it cannot take the file's place.
    bool Commit();

private:
    enum class TWay { Straight, Replace, InPlace };

    bool StartReplace(const struct stat* previous, mode_t mode);
    bool StartInPlace(bool exists, mode_t mode);
    void Undo();

    std::string FTargetPath;
    TWay FWay = TWay::Straight;
    int FHandle = -1;
    std::unique_ptr<TSiblingFile> FSibling;      // when replacing
    std::unique_ptr<TPreviousContent> FPrevious; // when writing an existing file in place
    bool FCreated = false;                       // when writing in place a file that was not there
    bool FCommitted = false;
};

// Writes a file so that it is never seen half-written (TFileReplacement),
// through a buffer. A new file's mode follows the umask.
//
// Raises "Cannot create file %s" when the file cannot be written or is
// write-protected, and "Stream write error" when a write fails.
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
    void Discard();

    std::string FFileName;  // as given, for messages
    std::unique_ptr<TFileReplacement> FReplacement;
    std::FILE* FFile = nullptr;
    bool FCommitted = false;
};

}  // namespace platform
