#pragma once

// What a user does with the program, driven through the program's own core
// (the start-up rules, the login, the loaders, the paste and the import)
// over the program's own transport, so that whatever changes in those shows
// here.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "service/service_client.h"

namespace fav::bench {

using Clock = std::chrono::steady_clock;

// Requests the benchmark's service may still send: after `deadline` none is
// sent and each answers "" (no connection), as a cancel would.
// Requests may run on several threads at once.
struct RequestBudget {
    Clock::time_point deadline = Clock::time_point::max();  // set between runs
    std::atomic<int> refused = 0;                           // requests not sent for the deadline
    std::atomic<int> failures = 0;  // requests the transport reported as failed

    void Failed(const std::string& why) {
        ++failures;
        std::lock_guard lock(mutex_);
        lastWhy_ = why;
    }
    std::string LastWhy() const {
        std::lock_guard lock(mutex_);
        return lastWhy_;
    }

private:
    mutable std::mutex mutex_;
    std::string lastWhy_;  // the transport's last reason
};

// The transport as the program sets it up for this base URL: HttpGetWith
// with the operator's CA file (may be ""), lists read while they arrive.
ServiceClient NetworkService(const std::string& baseUrl, const std::string& caFile,
                             std::shared_ptr<RequestBudget> budget);

struct Measured {
    double seconds = 0;
    // Of several repeats, the quickest (`seconds` is the median): on a shared
    // machine others only ever add time, so the quickest is the least noisy
    // figure for what distance adds.
    double fastest = 0;
    bool ok = false;
    int leastRoundTrips = 0;  // dependent requests, without the connection's set-up
    // Bulk work: items to store, items stored, and whether the deadline cut it.
    std::size_t total = 0;
    std::size_t stored = 0;
    bool capped = false;
    std::string note;  // why it failed
};

// The requests before the login form: the update check and the pattern
// lists, side by side.
Measured StartToLoginForm(const ServiceClient& service);

// The login and the first category's tree, read while it arrives, as the
// program does: the login_check, then (with the session its "OK" starts) the
// category list and, beside it over HTTP/2, the list of the category the
// last login of the id showed first (after it over HTTP/1.1 or when none is
// kept); ok when the tree holds `expectedSites`. The least is 2 dependent
// requests over HTTP/2, 3 over HTTP/1.1.
Measured LoginToTree(const ServiceClient& service, const std::string& user,
                     std::size_t expectedSites);

// The login's parts one by one, in seconds, for telling where the time of a
// login without distance goes.
struct LoginSteps {
    double login = 0;       // login_check: the service's password check
    double categories = 0;  // get_category_list
    double listFetch = 0;   // favorite_list's whole answer: the service's render and the transfer
    double listRead = 0;    // the client reading that answer: parse, decipher, tree
    bool ok = false;
};
LoginSteps MeasureLoginSteps(const ServiceClient& service, const std::string& user,
                             std::size_t expectedSites);

// A new folder at the top of `category` (its name checked first, as the tree
// does), renamed, then deleted.
struct EditFigures {
    Measured add, rename, remove;
};
EditFigures OneEdit(const ServiceClient& service, std::int32_t category, int round);

// A copied subtree pasted at the top of `category`: one folder holding
// `folders` folders of `sitesPerFolder` sites and `sitesPerFolder` sites more
// (by default 1 000 folders and sites). Stops sending once `deadline` has
// passed.
Measured PasteItems(const ServiceClient& service, std::int32_t category, Clock::time_point deadline,
                    int folders = 49, int sitesPerFolder = 19);

// A bookmark HTML file imported into a new category of the logged-in user.
Measured ImportFile(const ServiceClient& service, const std::filesystem::path& file,
                    Clock::time_point deadline);

// The first category of the logged-in user, 0 when there is none.
std::int32_t FirstCategory(const ServiceClient& service);

}  // namespace fav::bench
