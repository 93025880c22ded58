#pragma once

#include <cstdint>
#include <optional>

namespace fav::server {

// What the kernel says of this process, read when asked (a scrape).
struct ProcessFigures {
    std::uint64_t residentBytes = 0;
    std::uint64_t virtualBytes = 0;
    std::uint64_t openDescriptors = 0;
    std::uint64_t threads = 0;
};

// From /proc/self/statm, /proc/self/fd and /proc/self/stat; nullopt where
// /proc is not mounted.
std::optional<ProcessFigures> ReadProcessFigures();

}  // namespace fav::server
