#pragma once

#include <chrono>
#include <string_view>

namespace fav {

// While the lists are shown from the local copy, the client asks the service
// now and then whether it answers again: one small request at a time, first
// soon, then less and less often, never more often than the first wait nor
// less often than the longest.
inline constexpr std::chrono::seconds kFirstProbeWait{10};
inline constexpr std::chrono::seconds kLongestProbeWait{120};

// The wait before probe number `attempt` (0 for the first): doubled after
// each probe without an answer, up to the longest.
std::chrono::seconds ProbeWait(int attempt);

// Whether an answer to the probe (the service's version file) shows a
// service that answers: anything but no connection and a broken transfer.
bool ServiceAnswered(std::string_view answer);

}  // namespace fav
