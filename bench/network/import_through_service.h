#pragma once

// The import of a bookmark HTML file as the program runs it, over any service
// client (so over any transport), and buku's import of the same file beside
// it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "exchange/import_run.h"
#include "service/service_client.h"

// With the transport's bulk runs (service/bulk_run.h) the paste and the
// import send as the program does, several requests in flight; without them,
// one request at a time.
#if __has_include("service/bulk_run.h")
#define FAVORITE_BENCH_IN_FLIGHT 1
#else
#define FAVORITE_BENCH_IN_FLIGHT 0
#endif

namespace fav::bench {

// Requests in flight in a paste or an import, when they can be.
inline constexpr std::size_t kInFlightWindow =
    FAVORITE_BENCH_IN_FLIGHT ? 2 * fav::kBulkRequestsInFlight : 1;

struct ImportFigures {
    double seconds = 0;        // from reading the file to the last answer
    double readSeconds = 0;    // reading the file and preparing the plan
    std::size_t steps = 0;     // folders and sites in the plan
    std::size_t handled = 0;   // steps handled when the import ended
    std::size_t requests = 0;  // requests sent, the category's and the order's included
    int leastRoundTrips = 0;   // dependent requests: the least the protocol allows
    ImportCounts counts;
    bool noCategory = false;  // the category could not be made: nothing imported
    bool capped = false;      // stopped at the deadline; the rest counts as not sent
    bool connectionLost = false;
    // Sites and folders stored a second, whole or capped.
    double rate() const;
};

// Reads `file`, makes the category "가져온 즐겨찾기" (or the next free name),
// sends every folder and site as the program's import does, and sets the
// service's order once. Stops between two requests once `deadline` has passed.
// The user is the session's CurrentUserId, whose SessionCipherKey must be set.
ImportFigures ImportBookmarkFile(
    const ServiceClient& service, const std::filesystem::path& file,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The least number of dependent round trips to store a tree whose item i goes
// into item parents[i] (-1: the top) and costs costs[i] requests one after
// another: an item waits for its folder's add and, as the service keeps
// siblings in the order they arrive, for the sibling before it.
int OrderedRoundTrips(const std::vector<long>& parents, const std::vector<int>& costs);

// `buku --nostdin --tacit -i FILE` (--tacit: no questions) into a database of
// its own below `scratch`, with HOME and XDG_DATA_HOME there; seconds, or -1
// when buku is not installed or failed.
double RunBuku(const std::filesystem::path& file, const std::filesystem::path& scratch);

}  // namespace fav::bench
