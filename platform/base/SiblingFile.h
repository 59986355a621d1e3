#pragma once

// The files that a writer makes for the file it writes (its target): a new
// file that takes the target's place, or a copy of the target's previous
// content. They are hidden and named after the target
// (".NAME.kavrin-new-XXXXXX", ".NAME.kavrin-copy-XXXXXX"), and a writer
// tells its own from a user's files of the same name by a lock and by the
// writer's mark, an extended attribute that no user's file carries.
//
// Everything here works on the system's names (SystemFileName).

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// The folder of a path ("." for a bare name) and its last part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// What the names of copies carry after their target's name.
inline constexpr char kCopyInfix[] = ".kavrin-copy-";

// The names of a target's new files and copies begin with these.
std::string NewFilePrefix(const std::string& targetPath);
std::string CopyPrefix(const std::string& targetPath);
// Whether name is the prefix followed by six letters or digits.
bool IsWritersName(const std::string& name, const std::string& prefix);
// Whether name has the form of a copy's of an earlier form (no tag), whatever
// its target.
bool IsCopyName(const std::string& name);

// The paths of the files in the folder whose names are the prefix and six
// letters or digits.
std::vector<std::string> WritersNamesIn(const std::string& folder, const std::string& prefix);

// The paths of the files in the folder whose names begin with the prefix.
std::vector<std::string> NamesIn(const std::string& folder, const std::string& prefix);

// Whether a name of this prefix and six letters fits in the folder.
bool NameFits(const std::string& folder, const std::string& prefix);

// Whether the open file is one that a writer of this user made: a regular
// file of the user's that carries the writer's mark (or any such file, where
// the file system keeps no marks).
bool IsWritersFile(int handle);

// Whether the extended attribute is one of the writer's own (the mark, the
// records of copies), which no saved file takes over from its predecessor.
bool IsWritersAttribute(const char* name);

// Whether the writer's file records that it serves that file (in an
// attribute, as copies of an earlier form do). Where the file system keeps
// no attributes, nothing tells, and none does.
bool HasOrigin(int handle, const std::string& origin);

// Whether the name still leads to the file open at handle (nobody removed or
// replaced it in between).
bool StillNamed(const std::string& path, int handle);

// Whether the two handles are of one file.
bool SameFile(int a, int b);

// Makes a folder's names durable, as far as its file system allows.
void SyncFolder(const std::string& folder);

// A file in the folder that has no name yet (O_TMPFILE), opened with access
// (O_RDWR or O_WRONLY); -1 with errno set where the file system has no such
// files or it could not be named later (no /proc).
int CreateUnnamedFile(const std::string& folder, int access, mode_t mode);
// Gives the unnamed file the name, which nothing may have yet; false with
// errno set (EEXIST when something has it).
bool NameUnnamedFile(int handle, const std::string& path);

// A new file for a target, locked (flock) from before anyone can find it
// until it is named for good or removed, and marked as the writer's. Where
// the file system has them, it starts unnamed (O_TMPFILE), so a writer that
// is killed before the file is complete leaves nothing behind; elsewhere it
// starts under a name of the target's new files, which the next writer for
// that target removes when nobody holds it (RemoveLeftoverSiblings).
//
// Writers write through a duplicate of Handle() when they close before the
// file has its name: the lock lasts as long as the handle itself.
class TSiblingFile {
public:
    // Made in the target's folder. Handle() is -1 when the file cannot be
    // made; errno says why.
    explicit TSiblingFile(const std::string& targetPath);
    ~TSiblingFile();  // removes the file unless it took a name for good
    TSiblingFile(const TSiblingFile&) = delete;
    TSiblingFile& operator=(const TSiblingFile&) = delete;

    int Handle() const { return FHandle; }
    // The file's name; empty while it has none.
    const std::string& Path() const { return FPath; }
    // Renames the file over the target, then takes off the writer's mark;
    // false with errno set when it cannot take the target's place.
    bool TakePlace();
    // Told each name before the file may take it; false stops the naming.
    using TNameNotice = std::function<bool(const std::string& path)>;
    // Names the file for good, with a new name of this prefix in the target's
    // folder, keeping the mark; false with errno set.
    bool TakeName(const std::string& prefix, const TNameNotice& notice = nullptr);

private:
    bool CreateUnnamed();
    bool CreateNamed();
    bool GiveName(const std::string& prefix, const TNameNotice& notice);

    std::string FTargetPath;
    std::string FPath;
    int FHandle = -1;
    bool FKept = false;  // renamed over the target, or named for good
};

// Removes the new files that killed writers left for the target: those of
// its name form that nobody holds and that carry the writer's mark, or are
// empty (killed before it marked them).
void RemoveLeftoverSiblings(const std::string& targetPath);
// The same for the new files of every target in the folder.
void RemoveLeftoversIn(const std::string& folder);

}  // namespace platform
