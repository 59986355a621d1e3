#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace platform {

// Shared memory of another process can shrink under our feet: any process of
// the same user may truncate the object, and every access past its new end
// then raises SIGBUS, which would end this process. The standard defence of
// programs that read client shared memory (display servers do it for their
// clients' pixel pools) is taken here: one SIGBUS handler for the process,
// mapped ranges registered with it, and the accesses bracketed. A fault inside
// a registered range while an access to it is open is repaired by mapping
// anonymous zero pages over the whole range: the access goes on reading zeros
// (and writing into memory nobody else sees), and the range is marked broken,
// so the code that owns it can report it and map it anew. Faults anywhere
// else, and a SIGBUS that another process sent, go on to the handler that was
// there before (as its flags ask) or end the process as they would have
// without ours; the guard stays in place for later faults.
class TMappingGuard {
public:
    // Registers the range (installing the handler at the first use); false
    // from Registered() when the process has too many ranges registered.
    // objectHandle, when given, is a descriptor of the object the range maps,
    // open for as long as the guard: the handler notes the object's size at
    // the fault, since the peer may have grown it again by the time anyone asks.
    TMappingGuard(void* base, size_t length, int objectHandle = -1);
    ~TMappingGuard();
    TMappingGuard(const TMappingGuard&) = delete;
    TMappingGuard& operator=(const TMappingGuard&) = delete;

    bool Registered() const { return FSlot >= 0; }
    // True once a fault in the range was repaired: from then on it holds zeros.
    bool Broken() const;
    // The object's size when the fault was repaired; -1 without an object
    // handle or before a fault.
    int64_t SizeAtFault() const;

    void BeginAccess();
    void EndAccess();

private:
    int FSlot;
};

// Brackets the accesses to some guarded ranges for a scope (null entries are
// skipped): faults in them are repaired only while such a bracket is open.
class TGuardedAccess {
public:
    explicit TGuardedAccess(std::initializer_list<TMappingGuard*> guards);
    ~TGuardedAccess();
    TGuardedAccess(const TGuardedAccess&) = delete;
    TGuardedAccess& operator=(const TGuardedAccess&) = delete;

private:
    static constexpr size_t MaxGuards = 4;
    TMappingGuard* FGuards[MaxGuards] = {};
    size_t FCount = 0;
};

}  // namespace platform
