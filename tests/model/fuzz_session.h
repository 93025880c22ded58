#pragma once

#include <cstdio>
#include <cstdlib>

#include "service/session_state.h"

namespace fav::fuzzing {

// The cipher texts of the corpus and the dictionary were made under this key.
inline constexpr const char* kFuzzSessionKey = "fuzz-session-key";

inline void UseFuzzSessionKey() {
    static const bool done = [] {
        Session().SessionCipherKey = kFuzzSessionKey;
        return true;
    }();
    (void)done;
}

// A broken invariant is a finding: abort so the fuzzer keeps the input.
inline void Require(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fav::fuzzing
