#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "platform/base/RegistryHive.h"

namespace platform {

class TFileReplacement;

// A hive kept in one file in the export format. Every change re-reads the
// file under an exclusive lock (of a lock file beside the file that the
// hive's name leads to through its links, named like it with ".lock"
// appended, and the file's own, which its other names share) and gives it
// its new content whole (TFileReplacement), so concurrent writers never
// lose each other's values and a change that fails keeps the previous
// content. Reads share the file's lock (TLoadingFile), so none sees a
// change half made. A file that cannot be parsed is never replaced: the
// change fails with the parser's error.
class THiveFile {
public:
    // fileName is in the code page; fileMode and folderMode are used when the
    // file or its folders are created.
    THiveFile(AnsiString fileName, AnsiString rootName, mode_t fileMode, mode_t folderMode);

    const AnsiString& FileName() const { return FFileName; }

    // The hive as the file holds it now; a missing file is an empty hive.
    // Raises EHiveIOError when the file cannot be read.
    TRegHive Read() const;
    // Whether this process may replace the file: the file (when it exists) and
    // its folder must be writable, and a file without any write permission bit
    // counts as read-only even for the superuser.
    bool Writable() const;
    // Applies change to the current contents and stores the result. Raises
    // EHiveIOError when the file cannot be locked (naming the lock file) or
    // written.
    void Update(const std::function<void(TRegHive&)>& change) const;

private:
    TRegHive ReadHeld() const;
    [[noreturn]] void Fail(TFileReplacement& file) const;

    AnsiString FFileName;  // as given, for messages
    std::string FPath;     // the system's name for it
    AnsiString FRootName;
    mode_t FFileMode;
    mode_t FFolderMode;
};

}  // namespace platform
