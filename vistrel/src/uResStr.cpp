#include "vistrel/src/uResStr.h"

namespace vistrel {

const char* const SValueNotInteger = "Value must be integer type.";
const char* const SValueOutOfRange = "Value must be between %d to %d.";
const char* const SValueNotAligned = "Value must be aligned to %d.";

}  // namespace vistrel
