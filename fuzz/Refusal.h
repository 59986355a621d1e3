#pragma once

// How a fuzz target tells a refused input from a finding. A reader refuses
// a damaged input with an exception that carries a message for the user:
// that ends the input quietly. A failed internal consistency check is a
// broken invariant, whatever input led to it, so it ends the run as a crash
// does and libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/base/Exception.h"

namespace fuzz {

// Runs the step; false when it refused the input with one of the suite's
// errors (of the class given, platform::Exception by default).
template <class Refusal = platform::Exception, class Step>
bool Accepted(Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const platform::EAssertionFailed& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        std::abort();
    } catch (const Refusal&) {
        return false;
    }
}

}  // namespace fuzz
