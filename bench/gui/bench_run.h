#pragma once

// What the window benchmarks read from their command line, and how they
// fail: one line on stderr and a non-zero exit, never the figures of a run
// that went wrong.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fav::bench {

struct RunArguments {
    int runs = 1;
    // A few seconds at a tiny size for CI: one run, the result checked, no
    // goal judged.
    bool smoke = false;
};

// "[RUNS] [--smoke]" among the arguments: RUNS is the first number, kept
// within 1 and `most`; `runs` when there is none. Other arguments are the
// benchmark's own.
inline RunArguments ReadRunArguments(int argc, char** argv, int runs, int most) {
    RunArguments read{runs, false};
    bool counted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--smoke") {
            read.smoke = true;
        } else if (!counted && !argument.empty() &&
                   argument.find_first_not_of("0123456789") == std::string_view::npos) {
            read.runs = std::clamp(std::atoi(argv[i]), 1, most);
            counted = true;
        }
    }
    if (read.smoke)
        read.runs = 1;
    return read;
}

inline int Fail(const char* benchmark, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", benchmark, what.c_str());
    return 1;
}

}  // namespace fav::bench
