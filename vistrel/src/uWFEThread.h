#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/SyncObjs.h"
#include "platform/base/Thread.h"

namespace vistrel {

using TNotifyEvent = std::function<void(void* sender)>;

// Watches the driver's event: after each signal it waits FDelay ms, so that
// changes made meanwhile are drawn together, then has the main thread run
// FOnEvent and waits until it has run. It wakes at least every 100 ms to
// notice a stop request. It never takes the shared mutex.
class TWaitForEventThread : public platform::TThread {
public:
    // The event is not owned. The thread starts with Start().
    TWaitForEventThread(platform::TNamedEvent* event, TNotifyEvent onEvent, uint32_t delayMs);

protected:
    void Execute() override;
    void DoEvent();

private:
    platform::TNamedEvent* FEvent;
    TNotifyEvent FOnEvent;
    uint32_t FDelay;
};

}  // namespace vistrel
