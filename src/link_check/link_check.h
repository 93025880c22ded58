#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "link_check/link_verdict.h"
#include "service/cancel_token.h"

namespace fav {

// How one bookmark's address is looked up. A test names its hosts here so
// that no name ever reaches a name server: a listed host with an address is
// connected there (any port), one without an address does not resolve.
struct HostRule {
    std::string host;     // lower case, as in the address
    std::string address;  // numeric IPv4 or IPv6; "" for a name that does not resolve
};

struct LinkCheckOptions {
    // Requests under way at most, over all hosts and per host. Per host a
    // small number keeps a list of many pages of one site from looking like
    // an attack on it; all in all enough to hide slow answers behind others.
    std::size_t maxInFlight = 24;
    std::size_t maxPerHost = 2;
    // Until the connection (TLS included) is up, and for one whole request.
    // A site that has not answered by then is told as timed out: a user
    // looking for dead links does not wait longer than a browser would.
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds requestTimeout{20'000};
    // Redirects followed at most; beyond that the address is told as going
    // round in circles.
    int maxRedirects = 10;
    // Addresses of the user's own network (loopback, private ranges, link
    // local, the IPv6 forms of those, this computer's own interfaces) are
    // checked only when the user agrees: otherwise a bookmark list could
    // make the program probe the machines around it and the services of
    // this one.
    bool allowOwnNetwork = false;
    // A PEM file of the authorities trusted instead of the system's store
    // (tests); "" for the system's.
    std::string caFile;
    // The resolver seam. With listedHostsOnly every name not listed does not
    // resolve either, without a look-up.
    std::vector<HostRule> hosts;
    bool listedHostsOnly = false;
    // Checked between steps and at least every 100 ms: requests under way
    // are dropped and the addresses not yet known stay NotChecked.
    const CancelToken* cancel = nullptr;
    // After each address is known, on the calling thread: its position in
    // the input, its result, and how many are known so far.
    std::function<void(std::size_t index, const LinkResult& result, std::size_t done)> finished;
};

// Checks each address from this computer, at most the options' requests at
// once: HEAD first, GET where a server refuses HEAD or answers it with an
// error (some answer 403, 404 or 405 to HEAD only, and a site is never told
// dead on HEAD alone); redirects followed one by one, each hop under the
// same rules as the address itself; TLS verified. Only http and https
// addresses are checked (one without a scheme gets http://). Blocks the
// calling thread; returns one result per address, in their order.
std::vector<LinkResult> CheckLinks(const std::vector<std::string>& urls,
                                   const LinkCheckOptions& options);

}  // namespace fav
