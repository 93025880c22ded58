/*
 * Sends the user's chosen bookmark fixes to the service as one bulk run and turns each run result
 * back into an outcome, in the fixes' order. SendFix wraps the client in a fetch that records
 * whether the last answer it saw was empty. That is how a fix that did not go through is told
 * apart as Lost (no answer) or Refused (an answer other than success). Removals go through
 * CallChange with the fix's base revision; address changes go through EditSite with the enciphered
 * texts.
 */
#include "link_check/link_fixes.h"

#include <exception>
#include <string>

#include "service/operations.h"
#include "service/service_client.h"

namespace fav {
namespace {

ItemOutcome SendFix(const ServiceClient& service, const LinkFix& fix) {
    // Its own view of its own requests' answers: several run at once.
    bool noAnswer = false;
    // The flag is local to this call and captured by reference. When EditSite fetches more than
    // once, the flag holds the emptiness of the last answer.
    const ServiceClient watched = service.WithFetch([&](const std::string& url) {
        std::string answer = service.Get(url);
        noAnswer = answer.empty();
        return answer;
    });
    bool done = false;
    if (fix.kind == LinkFix::Kind::Remove) {
        try {
            done =
                watched
                    .CallChange(Op::FavoriteRemove,
                                {std::to_string(fix.category), std::to_string(fix.idx)}, fix.base)
                    .text == kAnswerOk;
        } catch (const std::exception&) {
            return ItemOutcome::Refused;  // an id that cannot be encoded: nothing was sent
        }
    } else {
        done = EditSite(watched, fix.idx, fix.category, fix.parent, fix.texts);
    }
    if (done)
        return ItemOutcome::Stored;
    // Reached only when the fix was not done. An empty last answer means Lost; any other answer
    // means Refused.
    return noAnswer ? ItemOutcome::Lost : ItemOutcome::Refused;
}

}  // namespace

std::vector<ItemOutcome> ApplyLinkFixes(const ServiceClient& service,
                                        const std::vector<LinkFix>& fixes,
                                        const LinkFixOptions& options) {
    BulkOptions bulk;
    bulk.window = options.window;
    bulk.cancel = options.cancel;
    if (options.progress) {
        // The caller's callback gets only the progress. It captures options by reference, which
        // holds because RunBulk returns before this function does.
        bulk.finished = [&options](std::size_t, const ItemResult&, const BulkProgress& progress) {
            options.progress(progress);
        };
    }
    // No fix waits for another: each names a site of its own.
    const std::vector<ItemResult> results = RunBulk(
        std::vector<BulkItem>(fixes.size()),
        [&](std::size_t i, const ItemResult*) {
            return ItemResult{SendFix(service, fixes[i]), fixes[i].idx};
        },
        bulk);
    std::vector<ItemOutcome> outcomes;
    outcomes.reserve(results.size());
    for (const ItemResult& result : results)
        outcomes.push_back(result.outcome);
    return outcomes;
}

}  // namespace fav
