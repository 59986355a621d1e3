#pragma once

// When the display link's errors get a box. A peer that keeps breaking the
// shared memory would otherwise have the user answer box after box: one box
// is open at a time, and after it is answered the next one waits for a
// quiet time to pass; what comes meanwhile is dropped.

#include <cstdint>
#include <functional>
#include <utility>

namespace vistrel {

// The time a fault that keeps coming back waits for its next box.
inline constexpr uint64_t ErrorBoxQuietMs = 10000;

class TErrorBoxPacer {
public:
    // Milliseconds of a clock that only goes forward.
    using TClock = std::function<uint64_t()>;

    TErrorBoxPacer();
    void SetClock(TClock clock) { FClock = std::move(clock); }

    // True when a box may be shown now; it then counts as open until Answered.
    bool TryOpen();
    void Answered();
    bool Open() const { return FOpen; }

private:
    TClock FClock;
    bool FOpen = false;
    bool FAnsweredOnce = false;
    uint64_t FLastAnswer = 0;
};

}  // namespace vistrel
