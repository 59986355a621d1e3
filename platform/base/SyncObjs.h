#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/MappingGuard.h"

namespace platform {

// Named kernel objects shared between processes of the same user, on POSIX
// shared memory. Each object is one shared-memory object created with mode
// 0600; it lives while any process has it open and is removed by the last one
// to close it, so a restarted program never meets a stale object. A forked
// child that inherited a handle has the object open through it: the object
// lives while the child or its parent keeps the handle, whichever lets go
// first. What a killed process leaves behind is removed by the next one to
// open or create it. Opening an object that another user owns fails with
// EACCES. Nobody meets an object before its creator has made it whole (of
// its size, set up): until then an Open finds none, and a Create makes its
// own, of which the first named is the one that both creators get.
//
// The factories return nullptr on failure and leave the reason in errno, so
// callers raise it with RaiseLastOSError as they see fit.
//
// Object names are used as given. When the environment variable
// KAVRIN_OBJECT_NAMESPACE is set (the tests do, to run side by side), its
// value is put in front of every name.
std::string KernelObjectPath(const std::string& name);

// Milliseconds since an arbitrary start, wrapping at 2^32 (about 49.7 days).
uint32_t GetTickCount();

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

class TSharedSegment;

// A mutex that a thread may take again while holding it (each take needs its
// release). A holder thread that ended without releasing leaves it abandoned:
// the next waiter gets it with wrAbandoned, which counts as acquired. Closing
// a handle does not release the mutex; its holder keeps it until it releases
// it through another handle or ends. A waiter tells a holder gone only where
// /proc speaks of it: both run in the PID and time namespaces of the mutex's
// creator, under a /proc of their own. Any other holder counts as live, and
// one that dies holding the mutex leaves it held: waits end by their limit.
//
// Another process may write anything into the shared block or cut it short:
// every call still returns within its limit, and a cut block turns the mutex
// broken (its calls then fail with EFAULT).
class TNamedMutex {
public:
    static std::unique_ptr<TNamedMutex> Open(const std::string& name);
    // Opens the mutex when it exists already (AlreadyExisted() is then true and
    // the initial ownership is not granted), creates it otherwise.
    static std::unique_ptr<TNamedMutex> Create(const std::string& name, bool initialOwner);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // wrSignaled or wrAbandoned when taken; wrTimeout when another holds it
    // for longer than timeoutMs; wrError when broken; INFINITE waits without
    // limit.
    TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);
    // False (errno EPERM) when the calling thread does not hold the mutex,
    // (errno EFAULT) when it is broken. Never waits.
    bool Release();
    bool AlreadyExisted() const { return FAlreadyExisted; }
    // Another process cut the shared block short: the mutex no longer works.
    bool Broken() const;

private:
    TNamedMutex(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted);
    std::unique_ptr<TSharedSegment> FSegment;
    bool FAlreadyExisted;
};

// An auto-reset event: a wait that sees it set resets it, so one setting
// releases one wait, and settings that come while nobody waits count once.
// A waiter that dies in the middle of a wait leaves the event as it was; a
// setter that dies between setting it and waking the waiters leaves it set,
// and a waiter finds it so within about 100 ms, with or without a limit.
// Whatever another process writes into the shared block counts as set or not
// set; a block cut short turns the event broken (its calls then fail with
// EFAULT).
class TNamedEvent {
public:
    static std::unique_ptr<TNamedEvent> Open(const std::string& name);
    // Created not set; opened unchanged when it exists already.
    static std::unique_ptr<TNamedEvent> Create(const std::string& name);
    ~TNamedEvent();
    TNamedEvent(const TNamedEvent&) = delete;
    TNamedEvent& operator=(const TNamedEvent&) = delete;

    bool SetEvent();
    // wrSignaled, wrTimeout or wrError; INFINITE waits without limit.
    TWaitResult WaitFor(uint32_t timeoutMs);
    bool AlreadyExisted() const { return FAlreadyExisted; }
    bool Broken() const;

private:
    TNamedEvent(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted);
    std::unique_ptr<TSharedSegment> FSegment;
    bool FAlreadyExisted;
};

class TMappedView;

// A block of shared memory. Its creator fixes its size (zero-filled); views
// map a part of it and must lie wholly inside it.
class TFileMapping {
public:
    static std::unique_ptr<TFileMapping> Open(const std::string& name);
    // Opened with its own size when it exists already.
    static std::unique_ptr<TFileMapping> Create(const std::string& name, uint64_t size);
    ~TFileMapping();
    TFileMapping(const TFileMapping&) = delete;
    TFileMapping& operator=(const TFileMapping&) = delete;

    // The size now (another process may have created it larger or smaller).
    uint64_t Size() const;
    // Read and write view of length bytes from offset; nullptr (errno EINVAL)
    // when the range is empty or reaches past the end of the mapping.
    std::unique_ptr<TMappedView> MapView(uint64_t offset, uint64_t length);
    bool AlreadyExisted() const { return FAlreadyExisted; }

private:
    TFileMapping(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted);
    std::shared_ptr<TSharedSegment> FSegment;  // shared with the views
    bool FAlreadyExisted;
};

// A mapped part of a TFileMapping; unmapped when freed. It holds the object
// open as its mapping object does: it stays valid after that is freed, and
// the object lives until the view goes too. Another process may cut the
// mapping short under it: accesses bracketed with TGuardedAccess then read
// zeros instead of ending the process, and the view reports itself broken
// (see TMappingGuard).
class TMappedView {
public:
    ~TMappedView();
    TMappedView(const TMappedView&) = delete;
    TMappedView& operator=(const TMappedView&) = delete;

    uint8_t* Data() const { return FData; }
    size_t Length() const { return FLength; }
    TMappingGuard& Guard() { return FGuard; }
    // A part of the mapping went while it was being accessed: the view holds
    // zeros and must be mapped anew.
    bool Broken() const { return FGuard.Broken(); }
    // The mapping's size when that happened (-1 while the view is whole).
    int64_t SizeAtFault() const { return FGuard.SizeAtFault(); }

private:
    friend class TFileMapping;
    TMappedView(void* base, size_t baseLength, uint8_t* data, size_t length, std::shared_ptr<TSharedSegment> segment);
    void* FBase;
    size_t FBaseLength;
    uint8_t* FData;
    size_t FLength;
    std::shared_ptr<TSharedSegment> FSegment;  // goes after the guard, which reads the size through it
    TMappingGuard FGuard;
};

// The guard of a view for TGuardedAccess; null without a view.
inline TMappingGuard* GuardOf(const std::unique_ptr<TMappedView>& view) {
    return view ? &view->Guard() : nullptr;
}

}  // namespace platform
