#pragma once

namespace fav::bench {

// network_bench --smoke [--server EXE] [--data DIR] [--proxy PROGRAM]: every
// scenario of the benchmark once at small sizes against favorite-server on
// plain http behind the latency relay at 0 ms, all on loopback ports of
// their choosing; 0 when every answer was right, 1 otherwise, 2 on bad
// options. Seconds, and no nginx, so CI runs it.
int RunNetworkSmoke(int argc, char** argv);

}  // namespace fav::bench
