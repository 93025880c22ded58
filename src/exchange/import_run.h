#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/import_failures.h"
#include "exchange/import_plan.h"
#include "service/bulk_run.h"

namespace fav {

// What the service answered to one add.
struct ImportAnswer {
    std::int32_t index = 0;       // the new folder's or site's index; 0 when refused
    bool connectionLost = false;  // no answer at all: the import stops here
};

// The two requests of an import. The GUI binds them to its service client:
// addFolder to AddFolderNamed (which may change `name` to the one stored) and
// addSite to AddSite with the name and URL enciphered and the other texts
// empty. `parent` is 0 for the category's top.
struct ImportRequests {
    std::function<ImportAnswer(std::int32_t parent, std::string& name)> addFolder;
    std::function<ImportAnswer(std::int32_t parent, const ImportStep& site)> addSite;
};

// What became of one step of the plan. A struct, so more about an item can
// travel beside its outcome.
struct ImportItemOutcome {
    ItemOutcome outcome = ItemOutcome::NotSent;
    std::int32_t index = 0;  // the service's index of a stored item
};

// How RunInFlight goes.
struct ImportRunOptions {
    std::size_t window = kBulkRequestsInFlight;  // requests in flight at most
    const CancelToken* cancel = nullptr;         // honoured between requests
    // After each step is answered (or failed with its refused folder), with
    // the counts so far; on the run's threads, never two calls at once (see
    // BulkOptions::finished).
    std::function<void(const BulkProgress& progress)> progress;
};

struct ImportCounts {
    int foldersAdded = 0;
    int sitesAdded = 0;
    int foldersFailed = 0;  // refused, or inside a folder that was refused
    int sitesFailed = 0;
    int foldersNotSent = 0;  // left when the import was cancelled or the connection lost
    int sitesNotSent = 0;
    int skippedUrls = 0;  // not web or file addresses, from the plan
    // Of the not sent: sent as the connection was lost, so the service may
    // hold them; the shown tree is read back from the service.
    int unconfirmed = 0;
};

// Walks a plan one request at a time, so the window can paint, move its bar
// and take a cancel between two requests. The progress window calls Step()
// from a zero-time timer until it returns false, then shows counts().
class ImportRun final {
public:
    explicit ImportRun(ImportPlan plan);

    // Sends the next step; false when the run is over (finished, cancelled or
    // the connection lost). A refused folder fails its whole subtree at once.
    bool Step(const ImportRequests& requests);

    // Sends every step that is left with options.window requests in flight:
    // a folder's add is answered before anything goes into it, and siblings
    // go one after another so the service keeps them in the plan's order.
    // Steps of different folders go together. Returns when the run is over,
    // as Step's loop would end (finished, cancelled, or the connection lost).
    // `requests` are called on the run's threads, several at once: bind them
    // to a fetch that is safe there, never to one that runs an event loop.
    // Call it from one thread, not beside Step.
    void RunInFlight(const ImportRequests& requests, const ImportRunOptions& options);

    // Stops before the next step; what is left counts as not sent.
    void Cancel();

    bool finished() const { return next_ >= plan_.steps.size() || stopped_; }
    bool connectionLost() const { return connectionLost_; }
    bool cancelled() const { return cancelled_; }
    std::size_t done() const { return next_; }  // steps handled so far, for the bar
    std::size_t total() const { return plan_.steps.size(); }
    const ImportCounts& counts() const { return counts_; }
    // One per step of the plan, in its order.
    const std::vector<ImportItemOutcome>& outcomes() const { return outcomes_; }
    const ImportPlan& plan() const { return plan_; }
    // Each step that was refused, fell with its folder or was not sent, in
    // plan order.
    const std::vector<ImportFailure>& failures() const { return failures_; }
    // True when anything was stored, so the service's order is to be set once.
    bool addedAnything() const { return counts_.foldersAdded + counts_.sitesAdded > 0; }

private:
    void CountRestAsNotSent();
    void Fail(std::size_t from, std::size_t to);
    void Record(ImportFailureReason reason, const ImportStep& step);
    void Recount();

    ImportPlan plan_;
    std::vector<ImportItemOutcome> outcomes_;  // per step
    std::size_t next_ = 0;
    bool stopped_ = false;
    bool cancelled_ = false;
    bool connectionLost_ = false;
    ImportCounts counts_;
    std::vector<ImportFailure> failures_;
};

}  // namespace fav
