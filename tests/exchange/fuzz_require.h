#pragma once

#include <cstdio>
#include <cstdlib>

namespace fav::fuzzing {

// A broken invariant is a finding: abort so the fuzzer keeps the input.
inline void Require(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fav::fuzzing
