#include "vistrel/src/uErrorBoxPacer.h"

#include <chrono>

namespace vistrel {

namespace {

uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TErrorBoxPacer::TErrorBoxPacer() : FClock(SteadyMilliseconds) {}

bool TErrorBoxPacer::TryOpen() {
    if (FOpen || (FAnsweredOnce && FClock() - FLastAnswer < ErrorBoxQuietMs))
        return false;
    FOpen = true;
    return true;
}

void TErrorBoxPacer::Answered() {
    FOpen = false;
    FAnsweredOnce = true;
    FLastAnswer = FClock();
}

}  // namespace vistrel
