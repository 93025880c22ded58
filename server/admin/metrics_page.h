#pragma once

#include <string>

#include "server/front/http_front.h"

namespace fav::server {

// The whole /metrics page of a running front, in Prometheus' text format:
// its request counters, what the front, the service and the store hold now,
// and the process's memory.
std::string MetricsPage(HttpFront& front);

}  // namespace fav::server
