#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "service/bulk_run.h"
#include "service/request_wrappers.h"

namespace fav {

class ServiceClient;

// A change the user picked for a checked bookmark.
struct LinkFix {
    enum class Kind { Remove, ChangeAddress };
    Kind kind = Kind::Remove;
    std::int32_t category = 0;
    std::int32_t idx = 0;
    // ChangeAddress: the site's folder, and every text as it is stored with
    // the new address in place of the old, already enciphered.
    std::int32_t parent = 0;
    SiteCipherTexts texts;
    // The site's revision when it was checked, so a site another PC changed
    // since is refused rather than removed; none from an older service.
    std::optional<std::int64_t> base;
};

struct LinkFixOptions {
    std::size_t window = kBulkRequestsInFlight;
    const CancelToken* cancel = nullptr;
    // After each answered fix, on whichever of the run's threads took it.
    std::function<void(const BulkProgress& progress)> progress;
};

// Sends the fixes to the service as a bulk run: several at once, none
// depending on another. Per fix: Stored when the service answered that it
// did it, Refused when it answered otherwise (the site was gone already, a
// text the cipher refused), Lost when the connection dropped before the
// answer (the run stops there), NotSent for what a cancel or a loss kept back.
std::vector<ItemOutcome> ApplyLinkFixes(const ServiceClient& service,
                                        const std::vector<LinkFix>& fixes,
                                        const LinkFixOptions& options);

}  // namespace fav
