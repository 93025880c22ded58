/*
 * Sets the pace of the offline probe and judges whether its answer came from a service that works.
 */
#include "app_core/offline_probe.h"

#include <algorithm>

#include "service/http_get.h"

namespace fav {

std::chrono::seconds ProbeWait(int attempt) {
    std::chrono::seconds wait = kFirstProbeWait;
    // The waits run 10, 20, 40 and 80 s, then 120 s from attempt 4 on, because 160 s is cut to 120
    // s. The loop stops once the cap is reached, so a large attempt cannot overflow, and a
    // negative one gets 10 s.
    for (int i = 0; i < attempt && wait < kLongestProbeWait; ++i)
        wait *= 2;
    return std::min(wait, kLongestProbeWait);
}

bool ServiceAnswered(std::string_view answer) {
    return !answer.empty() && answer != kHttpError;
}

}  // namespace fav
