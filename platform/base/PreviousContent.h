#pragma once

// The copy of a file's previous content that a write in place is made
// behind: when the write does not complete, the copy is put back, and when
// the writer is killed, the copy is what is left of that content. A copy
// goes beside the file (".NAME.kavrin-copy-XXXXXX"), or where it cannot go
// there into the user's cache folder ($XDG_CACHE_HOME/kavrin, else
// ~/.cache/kavrin), as ".NAME.KEY.kavrin-copy-XXXXXX", where KEY stands for
// the file's folder, so that the copies of two files of one name are told
// apart. A file takes a copy's name only once it is whole and synced, so
// every file of that name form holds a file's whole previous content; the
// copy records which file that is (where the file system keeps attributes),
// so that the copy of a file that was removed meanwhile is never taken for
// the copy of a new file of its name. While the file is written, it records
// where its copy is (an attribute, where the file system keeps them), so a
// save through another of its names, or with another cache folder, finds it.
//
// The writer holds the file's lock (FileLock) for all of this, so no two
// writers of one file ever meet here.

#include <memory>
#include <string>

namespace platform {

class TPreviousContent {
public:
    // The copy for a write in place of the file at path (its system name,
    // open for reading and writing at handle). A whole copy that an
    // interrupted write of the file left is kept as it is: the file may hold
    // what that write left of it, so it is not copied again. Else a new copy
    // is taken. The file records where the copy is until it is removed.
    // Null, with errno set, when there is none and none can be made.
    static std::unique_ptr<TPreviousContent> Keep(int handle, const std::string& path);
    ~TPreviousContent();
    TPreviousContent(const TPreviousContent&) = delete;
    TPreviousContent& operator=(const TPreviousContent&) = delete;

    // Gives the file at handle this content again; false with errno set.
    bool PutBack(int handle) const;
    // Where the copy is.
    const std::string& Path() const { return FPath; }
    // Whether this write took the copy (else an interrupted one left it).
    bool TakenNow() const { return FTakenNow; }
    // Removes the copy, and the record of it on the file open at file.
    void Remove(int file) const;

private:
    TPreviousContent(std::string path, int handle, bool takenNow);
    static std::unique_ptr<TPreviousContent> Recorded(int file, const std::string& origin);
    static std::unique_ptr<TPreviousContent> Left(const std::string& path, const std::string& origin);
    static std::unique_ptr<TPreviousContent> Take(int handle, const std::string& place, const std::string& origin);

    std::string FPath;
    int FHandle;
    bool FTakenNow;
};

// Removes every copy of the previous content of the file open at handle
// (path is its name, or the name it had until a save replaced it), beside
// it and in the cache folder: the file holds whole content again.
void RemoveCopies(const std::string& path, int handle);

}  // namespace platform
