#include "vistrel/src/uWFEThread.h"

#include <chrono>
#include <thread>

namespace vistrel {

namespace {
constexpr uint32_t StopCheckMs = 100;
}

TWaitForEventThread::TWaitForEventThread(platform::TNamedEvent* event, TNotifyEvent onEvent, uint32_t delayMs)
    : FEvent(event), FOnEvent(std::move(onEvent)), FDelay(delayMs) {}

void TWaitForEventThread::DoEvent() {
    if (FOnEvent)
        FOnEvent(this);
}

void TWaitForEventThread::Execute() {
    while (!Terminated()) {
        const platform::TWaitResult result = FEvent->WaitFor(StopCheckMs);
        if (result == platform::TWaitResult::wrSignaled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(FDelay));
            FRetryWanted = false;  // the update now asked for covers it
            Synchronize([this] { DoEvent(); });
        } else if (result == platform::TWaitResult::wrTimeout && FRetryWanted.exchange(false)) {
            Synchronize([this] { DoEvent(); });
        } else if (result == platform::TWaitResult::wrError) {
            // A wait that fails at once would otherwise spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(StopCheckMs));
        }
    }
}

}  // namespace vistrel
