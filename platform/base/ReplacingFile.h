#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

// A new file beside a target, hidden and named after it (".NAME.new-XXXXXX"),
// that takes the target's place when complete. It is locked (flock) from
// before anyone can find it until it has taken that place or is removed, so
// a writer that is killed on the way leaves a file that nobody holds: each
// new one first removes the files of its target that nobody holds (only the
// user's own regular files of that name form), while a live writer's stays.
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
// its hidden new files that no live writer holds.
void RemoveLeftoverSiblings(const std::string& targetPath);

// Writes a file so that it is never seen half-written: the bytes go to a new
// file beside the target (TSiblingFile), which replaces the target only on
// Commit. Until then, and when anything fails, the target keeps its previous
// content; an uncommitted writer removes its new file when destroyed. A
// target that is no regular file (a device, a pipe) has no content to keep
// and is not replaced: the bytes go straight to it.
//
// Raises "Cannot create file %s" when the new file cannot be made or the
// target is write-protected, and "Stream write error" when a write fails.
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

    std::string FFileName;   // the target as given, for messages
    std::string FTargetPath; // the target with a symbolic link resolved
    std::unique_ptr<TSiblingFile> FSibling;  // none when writing straight to the target
    std::FILE* FFile = nullptr;
    bool FCommitted = false;
};

}  // namespace platform
