#include "vistrel/src/uErrorBoxPacer.h"

#include <chrono>

#include "platform/base/Exception.h"

namespace vistrel {

namespace {

uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TErrorBoxPacer::TErrorBoxPacer() : FClock(SteadyMilliseconds) {}

uint64_t TErrorBoxPacer::QuietLeftMs() const {
    if (!FAnsweredOnce)
        return 0;
    const uint64_t since = FClock() - FLastAnswer;
    return since < ErrorBoxQuietMs ? ErrorBoxQuietMs - since : 0;
}

std::exception_ptr TErrorBoxPacer::Offer(std::exception_ptr error) {
    std::string message = platform::MessageOf(error);
    // A repeat of the last box waits for the quiet time to end; then it is
    // one more report, after those held before it.
    const bool repeat = message == FLastShown;
    if (!repeat || (!FOpen && QuietLeftMs() == 0))
        Hold(std::move(error), std::move(message), repeat);
    return TakeDue();
}

void TErrorBoxPacer::Hold(std::exception_ptr error, std::string message, bool repeat) {
    for (const THeldError& held : FHeld)
        if (held.Message == message)
            return;
    if (FHeld.size() == HeldErrorsMax) {
        if (repeat)
            return;  // what was shown before gives way to news
        FHeld.pop_back();
    }
    FHeld.push_back({std::move(error), std::move(message)});
}

std::exception_ptr TErrorBoxPacer::TakeDue() {
    if (FHeld.empty() || FOpen || QuietLeftMs() != 0)
        return nullptr;
    THeldError due = std::move(FHeld.front());
    FHeld.pop_front();
    FOpen = true;
    FLastShown = std::move(due.Message);
    return due.Error;
}

void TErrorBoxPacer::Answered() {
    FOpen = false;
    FAnsweredOnce = true;
    FLastAnswer = FClock();
}

}  // namespace vistrel
