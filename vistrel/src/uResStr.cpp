/*
 * Defines the console's message texts; several are printf-style formats whose placeholders callers
 * fill in order.
 */
#include "vistrel/src/uResStr.h"

namespace vistrel {

const char* const SValueNotInteger = "Value must be integer type.";
// Takes two int arguments: the lower bound, then the upper.
const char* const SValueOutOfRange = "Value must be between %d to %d.";
const char* const SValueNotAligned = "Value must be aligned to %d.";
// Takes three ints, then two unsigned long long byte counts; 65536 is PixelAreaOffset written out.
const char* const SScreenDoesNotFit =
    "The screen does not fit the shared memory: %d x %d pixels at %d bits take %llu bytes from "
    "offset 65536, but the shared memory has only %llu bytes.";
const char* const SSharedMemoryCutShort =
    "The shared memory of the screen was cut short by another program; it has %llu bytes now.";
const char* const SSharedMutexCutShort =
    "The shared mutex of the screen was cut short by another program; the screen is no longer brought up "
    "to date and keys no longer reach the program. Restart the console and the program.";
// Takes no arguments; the 100 ms is the wait thread's tick, StopCheckMs.
const char* const SSharedEventCutShort =
    "The shared event of the screen was cut short by another program; the screen is now brought up to date "
    "every 100 ms instead of when the program signals.";

}  // namespace vistrel
