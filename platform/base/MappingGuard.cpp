#include "platform/base/MappingGuard.h"

#include <signal.h>
#include <sys/mman.h>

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
    slot.Broken.store(true, std::memory_order_release);
    return true;
}

// A fault that is not ours is handled as if we had not been there.
void PassOn(int signal, siginfo_t* info, void* context) {
    if (PreviousAction.sa_flags & SA_SIGINFO) {
        if (PreviousAction.sa_sigaction) {
            PreviousAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (PreviousAction.sa_handler != SIG_DFL && PreviousAction.sa_handler != SIG_IGN) {
        PreviousAction.sa_handler(signal);
        return;
    }
    // The default action: the faulting access runs again and ends the
    // process with SIGBUS, as without a handler.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGBUS, &byDefault, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TGuardSlot& slot : Slots) {
        if (!slot.Used.load(std::memory_order_acquire) || slot.Accesses.load(std::memory_order_acquire) == 0)
            continue;
        if (address >= slot.Begin.load(std::memory_order_acquire) &&
            address < slot.End.load(std::memory_order_acquire) && RepairWithZeroPages(slot))
            return;
    }
    PassOn(signal, info, context);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &PreviousAction);
}

int ClaimSlot(void* base, size_t length) {
    for (int i = 0; i < SlotCount; ++i) {
        bool unused = false;
        if (!Slots[i].Used.compare_exchange_strong(unused, true, std::memory_order_acq_rel))
            continue;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
        Slots[i].Broken.store(false, std::memory_order_relaxed);
        Slots[i].Accesses.store(0, std::memory_order_relaxed);
        Slots[i].Begin.store(begin, std::memory_order_relaxed);
        Slots[i].End.store(begin + length, std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

TMappingGuard::TMappingGuard(void* base, size_t length) {
    std::call_once(HandlerInstalled, InstallHandler);
    FSlot = ClaimSlot(base, length);
}

TMappingGuard::~TMappingGuard() {
    if (FSlot < 0)
        return;
    TGuardSlot& slot = Slots[FSlot];
    slot.End.store(0, std::memory_order_release);
    slot.Begin.store(0, std::memory_order_release);
    slot.Used.store(false, std::memory_order_release);
}

bool TMappingGuard::Broken() const {
    return FSlot >= 0 && Slots[FSlot].Broken.load(std::memory_order_acquire);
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
