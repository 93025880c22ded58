#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/import_failures.h"
#include "exchange/import_plan.h"
#include "service/bulk_add.h"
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
    // A folder into one this run created, under a name the run has made
    // free among its siblings already, so the service is not asked about
    // it. Empty: addFolder serves those too.
    std::function<ImportAnswer(std::int32_t parent, const std::string& name)> addFolderInNew;
};

// What the service answered to one bulk add: the new indexes in the body's
// order, none when it refused the bulk (it then stored none of it).
struct ImportBulkAnswer {
    std::vector<std::int32_t> indexes;
    bool connectionLost = false;  // no answer at all: the import stops here
};

// The requests of an import sent in bulk (to a service that offers it).
struct ImportBulkRequests {
    // The cipher texts of a step's name (and a site's address) into `entry`;
    // false when the cipher refuses them: that step fails alone.
    std::function<bool(const ImportStep& step, BulkAddEntry& entry)> encipher;
    // True when the stored folder `parent` (0: the category's top) holds a
    // folder of the cipher name `name`: a folder going there takes the next
    // free name. Called on the run's thread, one call at a time.
    std::function<bool(std::int32_t parent, const std::string& name)> storedFolderNameTaken;
    // Sends one body of `entries` lines.
    std::function<ImportBulkAnswer(const std::string& body, std::size_t entries)> addBulk;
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
    // RunInBulks: entries one bulk carries at most (within the service's
    // offer), so progress and a cancel come at least this often.
    std::size_t bulkItems = 1000;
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

    // Sends every step that is left in bulk adds of at most `offer`'s bytes
    // and entries (and options.bulkItems), one after another in the plan's
    // order, so each lands after the ones before it. A folder's name is made
    // free among its siblings here, and, in a folder stored before the run,
    // against the service's names. A refused bulk fails its steps (and what
    // lies below them) and the run goes on; a lost connection stops it; a
    // cancel stops it between two bulks. Progress comes for every step, for
    // a bulk's steps once it is answered.
    void RunInBulks(const ImportBulkRequests& requests, const BulkOffer& offer,
                    const ImportRunOptions& options);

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
    void Finish(bool notSent);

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
