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
    if (!FOpen && QuietLeftMs() == 0) {
        FHeld = nullptr;
        return OpenFor(std::move(error), std::move(message));
    }
    if (message != FLastShown) {
        FHeld = std::move(error);
        FHeldMessage = std::move(message);
    }
    return nullptr;
}

std::exception_ptr TErrorBoxPacer::TakeDue() {
    if (!FHeld || FOpen || QuietLeftMs() != 0)
        return nullptr;
    return OpenFor(std::exchange(FHeld, nullptr), std::move(FHeldMessage));
}

std::exception_ptr TErrorBoxPacer::OpenFor(std::exception_ptr error, std::string message) {
    FOpen = true;
    FLastShown = std::move(message);
    return error;
}

void TErrorBoxPacer::Answered() {
    FOpen = false;
    FAnsweredOnce = true;
    FLastAnswer = FClock();
}

}  // namespace vistrel
