#pragma once

// When the display link's errors get a box. A peer that keeps breaking the
// shared memory would otherwise have the user answer box after box: one box
// is open at a time, and after it is answered the next one waits for a
// quiet time to pass. What comes meanwhile and says what the last box said
// is dropped (the fault keeps coming back); a report that says something
// else is held back and gets its box, oldest first, once the quiet time is
// over, so that news, such as a mutex that is gone, is not lost. A few are
// held at most: a peer can word its faults in endless ways (sizes), and the
// newest then takes the last place.

#include <cstdint>
#include <exception>
#include <functional>
#include <deque>
#include <string>
#include <utility>

namespace vistrel {

// The time a fault that keeps coming back waits for its next box.
inline constexpr uint64_t ErrorBoxQuietMs = 10000;
// The reports held back at most.
inline constexpr size_t HeldErrorsMax = 2;

class TErrorBoxPacer {
public:
    // Milliseconds of a clock that only goes forward.
    using TClock = std::function<uint64_t()>;

    TErrorBoxPacer();
    void SetClock(TClock clock) { FClock = std::move(clock); }

    // The error to show now (its box then counts as open until Answered), or
    // null when it is held back or dropped.
    std::exception_ptr Offer(std::exception_ptr error);
    // The oldest held-back error when its box may open now (it then counts
    // as open), else null.
    std::exception_ptr TakeDue();
    void Answered();

    bool Open() const { return FOpen; }
    bool Holding() const { return !FHeld.empty(); }
    // How long until a box may open; 0 when one may open now.
    uint64_t QuietLeftMs() const;

private:
    struct THeldError {
        std::exception_ptr Error;
        std::string Message;
    };

    // repeat: the report says what the last box said.
    void Hold(std::exception_ptr error, std::string message, bool repeat);

    TClock FClock;
    bool FOpen = false;
    bool FAnsweredOnce = false;
    uint64_t FLastAnswer = 0;
    std::string FLastShown;
    std::deque<THeldError> FHeld;
};

}  // namespace vistrel
