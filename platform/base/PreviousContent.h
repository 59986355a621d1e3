#pragma once

// A write in place as a transaction, the way databases use a rollback
// journal. Before the file is emptied, a copy of its previous content is
// taken and synced, and named; the name carries the file's identity and the
// size and hash of the new content, and the file records the name before the
// copy takes it (an attribute, where the file system keeps them), so that
// every name of the file leads to it. The write commits when the copy goes,
// after the new content is synced; the record goes after it. Whoever opens
// the file next and finds a write that did not commit (a record that leads
// to a copy, or where the file system keeps no attributes, a copy of the
// file's) settles it before reading or writing: where the file holds that
// write's whole new content, the write is committed; otherwise the copy is
// put back, and where the copy cannot be found, the write stays unsettled
// and the file is not read as a whole one. A file without a record has no
// write to settle, so a new file that took the number of a removed one is
// never given that one's copy.
//
// A copy goes beside the file (".NAME.kavrin-copy-TAG-XXXXXX"), or where it
// cannot go there into the user's cache folder ($XDG_CACHE_HOME/kavrin,
// else ~/.cache/kavrin), as ".NAME.KEY.kavrin-copy-TAG-XXXXXX", where KEY
// stands for the file's full path, so that the copies of two files of one
// name are told apart. TAG is the file's identity (its number and birth
// time, or its file handle) and the new content's size and hash, so the copy
// of a file that was removed meanwhile, or a user's file of a similar name,
// is never taken for the copy of another. The identity leaves out what a
// crash may change before the next open (the file's folder moved, its disk
// mounted elsewhere or given another device number), and a copy is looked
// for under its name beside the file and in the cache folder as well as
// where the record says.
//
// The writer and the settler hold the file's exclusive lock (FileLock), so
// no two of them ever meet here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class TSiblingFile;

// What a write in place leaves in the file once it has written it all.
struct TContentDigest {
    uint64_t Size = 0;
    uint64_t Hash = 0;
    bool operator==(const TContentDigest&) const = default;
};

// The digest of everything in the open file; false with errno set. Read
// with offsets, so that the handle's position stays.
bool DigestOf(int handle, TContentDigest& digest);

// The copy of a file's previous content that a write in place is made
// behind.
class TPreviousContent {
public:
    // Copies the content of the file open at file (path is its system name)
    // into a new copy, synced but not named yet, beside the file or in the
    // cache folder, and notes on the file that a write is being prepared.
    // Null, with errno set, when no copy can be made or the file cannot
    // carry the record (a file system that keeps no attributes needs none).
    static std::unique_ptr<TPreviousContent> Take(int file, const std::string& path);
    ~TPreviousContent();
    TPreviousContent(const TPreviousContent&) = delete;
    TPreviousContent& operator=(const TPreviousContent&) = delete;

    // Has the file record the copy, durably, and names it as the one of the
    // write of newContent: from then on, whoever opens the file settles the
    // write unless it commits. False with errno set.
    bool Publish(int file, const TContentDigest& newContent);
    // Gives the file this content again, durably; false with errno set.
    bool PutBack(int file) const;
    // Ends the write: the copy goes (the commit point), then the file's record.
    void Remove(int file) const;
    // Where the copy is; empty until it is published.
    const std::string& Path() const { return FPath; }
    int Handle() const { return FHandle; }

private:
    friend class TInterruptedWrite;
    TPreviousContent(std::string place, std::string path, int handle);
    static std::unique_ptr<TPreviousContent> TakeAt(int file, const std::string& place, const std::string& identity);

    std::string FPlace;  // named as a target of its own: the file, or its stand-in in the cache folder
    std::string FIdentity;  // of the file, for the name
    std::string FPath;
    int FHandle;
    std::unique_ptr<TSiblingFile> FUnnamed;  // until published
};

// A write in place of a file that began and did not commit, as the file
// open at file shows it.
class TInterruptedWrite {
public:
    // Looks for one; Found() is false when the file holds one whole version.
    TInterruptedWrite(int file, const std::string& path);
    ~TInterruptedWrite();
    TInterruptedWrite(const TInterruptedWrite&) = delete;
    TInterruptedWrite& operator=(const TInterruptedWrite&) = delete;

    bool Found() const { return FFound; }
    // Settles the write through writable, the file open for writing: commits
    // it where the file holds its whole new content, else puts the copy back.
    // True when the file holds one whole version after; false with errno set
    // when the copy could not be put back, cannot be used or cannot be found
    // (CopyPath() says where it is, or was kept).
    bool Settle(int writable);
    // For a reader that may not settle the write: a new handle, at its start,
    // of the whole version (the file or the copy); -1 with errno set when it
    // cannot be read.
    int WholeVersion(int file) const;
    const std::string& CopyPath() const { return FCopyPath; }
    // Whether the write could not be settled because its copy is nowhere
    // to be found (CopyPath() says where it was kept), while the file does
    // not hold the write's whole new content: the file is incomplete.
    bool CopyMissing() const;

private:
    void FindRecorded(int file, const std::string& record);
    void FindByName(int file, const std::string& path);
    bool HoldsNewContent(int file) const;

    std::string FFilePath;
    bool FFound = false;
    std::string FCopyPath;
    bool FOthers = false;                        // the record tells of no write of this file's: nothing to settle
    std::unique_ptr<TPreviousContent> FCopy;     // null when it is gone or not this user's
    bool FLentCopy = false;                      // the copy is another file's, which keeps it
    int FCopyError = 0;                          // why, then
    std::optional<TContentDigest> FNewContent;   // unknown for copies of an earlier form
};

// Removes every copy that a completed write of the file open at handle left
// (path is its name, or the name it had until a save replaced it), beside it
// and in the cache folder, with what killed writers left there.
void RemoveCopies(const std::string& path, int handle);

}  // namespace platform
