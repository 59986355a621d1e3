#pragma once

// The console's message texts.

namespace vistrel {

extern const char* const SValueNotInteger;   // "Value must be integer type."
extern const char* const SValueOutOfRange;   // lower and upper bound
extern const char* const SValueNotAligned;   // the step
// The display link's reports of a shared memory that does not hold the screen.
extern const char* const SScreenDoesNotFit;  // width, height, bits, bytes needed, the mapping's size
extern const char* const SSharedMemoryCutShort;  // the mapping's size now
// The display link's reports of a shared mutex or event that was cut short.
extern const char* const SSharedMutexCutShort;
extern const char* const SSharedEventCutShort;

}  // namespace vistrel
