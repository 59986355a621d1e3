#pragma once

// The console's message texts.

namespace vistrel {

extern const char* const SValueNotInteger;   // "Value must be integer type."
extern const char* const SValueOutOfRange;   // lower and upper bound
extern const char* const SValueNotAligned;   // the step

}  // namespace vistrel
