#pragma once

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/MappingGuard.h"
#include "platform/base/SyncObjs.h"

namespace platform {

// One shared-memory object held open by this process. Every holder keeps a
// shared lock on its open file; a closer lets go of its descriptor, then asks
// with a fresh one whether anyone still holds the object, and removes the
// name when nobody does. A forked child shares its parent's open file (and
// its lock), so the object lives while either of them keeps a descriptor of
// it, and the last of them removes it. The kernel drops the lock of an open
// file whose last descriptor goes, a killed process's too, so a crashed
// peer never keeps an object alive.
//
// A new object takes its name only once it is whole: made without a name
// (or under a temporary one), held, sized and set up, then named where
// nothing has the name yet. So no opener ever meets an object that its
// creator has not finished, and of two creators at once, the second opens
// the first one's.
class TSharedSegment {
public:
    enum class TOpenMode { omOpen, omOpenOrCreate };
    // Sets up a new object, already of its size, before anyone can open it;
    // false (errno set) fails the creation.
    using TPrepare = std::function<bool(TSharedSegment&)>;

    // size: the size a new object gets; 0 with omOpen. prepare: none for an
    // object that its zeros set up.
    static std::unique_ptr<TSharedSegment> Acquire(const std::string& name, TOpenMode mode, uint64_t size,
                                                   const TPrepare& prepare, bool& created);
    ~TSharedSegment();
    TSharedSegment(const TSharedSegment&) = delete;
    TSharedSegment& operator=(const TSharedSegment&) = delete;

    int Fd() const { return FFd; }
    void* Block() const { return FBlock; }
    // Guards the accesses to the block against a peer that cuts the object short.
    TMappingGuard* BlockGuard() const { return FBlockGuard.get(); }
    bool BlockBroken() const { return FBlockGuard && FBlockGuard->Broken(); }

    // The same for every handle to the object in the process.
    dev_t Device() const { return FDevice; }
    ino_t Inode() const { return FInode; }

    uint64_t Size() const;

    // Maps the whole object for the life of the segment (the small control
    // blocks of mutex and event), guarded like the views of a mapping.
    void* MapBlock(size_t length);

private:
    TSharedSegment(int fd, std::string path);
    // A whole new object under the path, or nullptr with errno (EEXIST when
    // another object took the name first).
    static std::unique_ptr<TSharedSegment> Create(const std::string& path, uint64_t size, const TPrepare& prepare);

    int FFd;
    std::string FPath;  // empty until the object has its name
    dev_t FDevice = 0;
    ino_t FInode = 0;
    void* FBlock = nullptr;
    size_t FBlockLength = 0;
    std::unique_ptr<TMappingGuard> FBlockGuard;
};

// Every control block starts with this word; the creator sets it once the
// rest of the block is set up, before the object has its name. A block
// without it is not one of ours (a peer wrote over it, or made the object).
struct TBlockHeader {
    std::atomic<uint32_t> Ready;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && sizeof(std::atomic<uint64_t>) == sizeof(uint64_t));

// Opens (create: or creates) the segment of a mutex or an event and maps its
// control block of size bytes; a new block is set up by init and marked
// ready before anyone can open it.
std::unique_ptr<TSharedSegment> AcquireSync(const std::string& name, bool create, size_t size,
                                            const std::function<void(void*)>& init, bool& created);

// The answer of a call on a block that a peer cut short.
inline TWaitResult BrokenBlock() {
    errno = EFAULT;
    return TWaitResult::wrError;
}

}  // namespace platform
