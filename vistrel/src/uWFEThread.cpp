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
            // A wait that fails at once (an event cut short) would otherwise
            // spin: the tick is waited out, and its update reports the
            // failure and keeps the screen up to date without the signals.
            std::this_thread::sleep_for(std::chrono::milliseconds(StopCheckMs));
            if (!Terminated())
                Synchronize([this] { DoEvent(); });
        }
    }
}

}  // namespace vistrel
