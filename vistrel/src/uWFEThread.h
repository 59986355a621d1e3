#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/base/SyncObjs.h"
#include "platform/base/Thread.h"

namespace vistrel {

using TNotifyEvent = std::function<void(void* sender)>;

// Watches the driver's event: after each signal it waits FDelay ms, so that
// changes made meanwhile are drawn together, then has the main thread run
// FOnEvent and waits until it has run. It wakes at least every 100 ms to
// notice a stop request; such a tick also runs FOnEvent when a retry was
// asked for (an update that found the shared mutex held), and so does every
// tick while the wait fails. It never takes the shared mutex.
class TWaitForEventThread : public platform::TThread {
public:
    // The event is not owned. The thread starts with Start().
    TWaitForEventThread(platform::TNamedEvent* event, TNotifyEvent onEvent, uint32_t delayMs);

    // Has FOnEvent run at the next tick even without a signal (any thread).
    void RetryAtNextTick() { FRetryWanted = true; }

protected:
    void Execute() override;
    void DoEvent();

private:
    platform::TNamedEvent* FEvent;
    TNotifyEvent FOnEvent;
    uint32_t FDelay;
    std::atomic<bool> FRetryWanted{false};
};

}  // namespace vistrel
