#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Writes a file so that it is never seen half-written: the bytes go to a new
// file beside the target, which replaces the target only on Commit. Until
// then, and when anything fails, the target keeps its previous content; an
// uncommitted writer removes its new file when destroyed.
//
// Raises "Cannot create file %s" when the new file cannot be made or the
// target is write-protected, and "Stream write error" when a write fails.
class TReplacingFileWriter {
public:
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
    std::string FTempPath;
    std::FILE* FFile = nullptr;
    bool FCommitted = false;
};

}  // namespace platform
