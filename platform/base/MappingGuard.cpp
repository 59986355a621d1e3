#include "platform/base/MappingGuard.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/base/Exception.h"

namespace platform {

namespace {

// The registered ranges, read by the signal handler: fixed storage and
// lock-free atomics only, nothing the handler could deadlock on.
struct TGuardSlot {
    std::atomic<bool> Used{false};
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<int> Accesses{0};
    std::atomic<bool> Broken{false};
    std::atomic<int> ObjectHandle{-1};
    std::atomic<int64_t> SizeAtFault{-1};
};

constexpr int SlotCount = 64;
TGuardSlot Slots[SlotCount];

struct sigaction PreviousAction;
std::once_flag HandlerInstalled;

// Zero pages in place of the range. Writes into them reach nobody else.
bool RepairWithZeroPages(TGuardSlot& slot) {
    const uintptr_t begin = slot.Begin.load(std::memory_order_acquire);
    const uintptr_t end = slot.End.load(std::memory_order_acquire);
    void* p = mmap(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED)
        return false;
    // fstat is safe in a signal handler.
    struct stat st {};
    const int handle = slot.ObjectHandle.load(std::memory_order_acquire);
    slot.SizeAtFault.store(handle >= 0 && fstat(handle, &st) == 0 ? int64_t(st.st_size) : -1,
                           std::memory_order_relaxed);
    slot.Broken.store(true, std::memory_order_release);
    return true;
}

// The kernel raises SIGBUS for the access that faulted; one sent by kill,
// sigqueue or raise carries no faulting access (and its address field holds
// the sender's ids), so it is never repaired.
bool IsFault(const siginfo_t* info) {
    return info->si_code > 0 && info->si_code != SI_KERNEL;
}

// A previous action installed with SA_RESETHAND has had its one call.
std::atomic<bool> PreviousActionUsedUp{false};

// The default action: a sent signal is raised again and delivered once the
// handler returns; a fault runs again and is delivered by the kernel. Either
// ends the process with SIGBUS, as without a handler.
void ActByDefault(int signal, bool fault) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    if (!fault)
        raise(signal);
}

// Runs the previous handler with the signal mask it asked for.
void CallPrevious(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
    sigset_t during = static_cast<ucontext_t*>(context)->uc_sigmask;
    sigorset(&during, &during, &previous.sa_mask);
    if (!(previous.sa_flags & SA_NODEFER))
        sigaddset(&during, signal);
    sigset_t ours;
    pthread_sigmask(SIG_SETMASK, &during, &ours);
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signal, info, context);
    else
        previous.sa_handler(signal);
    pthread_sigmask(SIG_SETMASK, &ours, nullptr);
}

// A signal that is not ours is handled as if we had not been there. Our
// handler stays, so the guard goes on covering the ranges.
void PassOn(int signal, siginfo_t* info, void* context) {
    const bool fault = IsFault(info);
    const struct sigaction& previous = PreviousAction;
    const bool ignored = previous.sa_handler == SIG_IGN;
    const bool handled = previous.sa_handler != SIG_DFL && !ignored;
    if (handled && !PreviousActionUsedUp.load(std::memory_order_acquire)) {
        if (previous.sa_flags & SA_RESETHAND)
            PreviousActionUsedUp.store(true, std::memory_order_release);
        CallPrevious(previous, signal, info, context);
        return;
    }
    // A sent signal that was ignored stays ignored; a fault cannot be
    // ignored, the kernel ends the process for it.
    if (ignored && !fault)
        return;
    ActByDefault(signal, fault);
}

// Repairs the range that the fault hit, if an access to it is open.
bool RepairFault(const siginfo_t* info) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TGuardSlot& slot : Slots) {
        if (!slot.Used.load(std::memory_order_acquire) || slot.Accesses.load(std::memory_order_acquire) == 0)
            continue;
        if (address >= slot.Begin.load(std::memory_order_acquire) &&
            address < slot.End.load(std::memory_order_acquire) && RepairWithZeroPages(slot))
            return true;
    }
    return false;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    // The interrupted code may be about to read errno.
    const int interrupted = errno;
    if (!IsFault(info) || !RepairFault(info))
        PassOn(signal, info, context);
    errno = interrupted;
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &PreviousAction);
}

int ClaimSlot(void* base, size_t length, int objectHandle) {
    for (int i = 0; i < SlotCount; ++i) {
        bool unused = false;
        if (!Slots[i].Used.compare_exchange_strong(unused, true, std::memory_order_acq_rel))
            continue;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
        Slots[i].Broken.store(false, std::memory_order_relaxed);
        Slots[i].Accesses.store(0, std::memory_order_relaxed);
        Slots[i].ObjectHandle.store(objectHandle, std::memory_order_relaxed);
        Slots[i].SizeAtFault.store(-1, std::memory_order_relaxed);
        Slots[i].Begin.store(begin, std::memory_order_relaxed);
        Slots[i].End.store(begin + length, std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

TMappingGuard::TMappingGuard(void* base, size_t length, int objectHandle) {
    std::call_once(HandlerInstalled, InstallHandler);
    FSlot = ClaimSlot(base, length, objectHandle);
}

TMappingGuard::~TMappingGuard() {
    if (FSlot < 0)
        return;
    TGuardSlot& slot = Slots[FSlot];
    slot.ObjectHandle.store(-1, std::memory_order_release);
    slot.End.store(0, std::memory_order_release);
    slot.Begin.store(0, std::memory_order_release);
    slot.Used.store(false, std::memory_order_release);
}

bool TMappingGuard::Broken() const {
    return FSlot >= 0 && Slots[FSlot].Broken.load(std::memory_order_acquire);
}

int64_t TMappingGuard::SizeAtFault() const {
    return Broken() ? Slots[FSlot].SizeAtFault.load(std::memory_order_relaxed) : -1;
}

void TMappingGuard::BeginAccess() {
    if (FSlot >= 0)
        Slots[FSlot].Accesses.fetch_add(1, std::memory_order_acq_rel);
}

void TMappingGuard::EndAccess() {
    if (FSlot >= 0)
        Slots[FSlot].Accesses.fetch_sub(1, std::memory_order_acq_rel);
}

TGuardedAccess::TGuardedAccess(std::initializer_list<TMappingGuard*> guards) {
    Assert(guards.size() <= MaxGuards, "a guarded access covers a few ranges");
    for (TMappingGuard* guard : guards) {
        if (!guard)
            continue;
        guard->BeginAccess();
        FGuards[FCount++] = guard;
    }
}

TGuardedAccess::~TGuardedAccess() {
    for (size_t i = FCount; i > 0; --i)
        FGuards[i - 1]->EndAccess();
}

}  // namespace platform
