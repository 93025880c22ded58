#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/import_failures.h"
#include "exchange/import_plan.h"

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

struct ImportCounts {
    int foldersAdded = 0;
    int sitesAdded = 0;
    int foldersFailed = 0;  // refused, or inside a folder that was refused
    int sitesFailed = 0;
    int foldersNotSent = 0;  // left when the import was cancelled or the connection lost
    int sitesNotSent = 0;
    int skippedUrls = 0;  // not web or file addresses, from the plan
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

    // Stops before the next step; what is left counts as not sent.
    void Cancel();

    bool finished() const { return next_ >= plan_.steps.size() || stopped_; }
    bool connectionLost() const { return connectionLost_; }
    bool cancelled() const { return cancelled_; }
    std::size_t done() const { return next_; }  // steps handled so far, for the bar
    std::size_t total() const { return plan_.steps.size(); }
    const ImportCounts& counts() const { return counts_; }
    // Each step that was refused, fell with its folder or was not sent, in
    // plan order.
    const std::vector<ImportFailure>& failures() const { return failures_; }
    // True when anything was stored, so the service's order is to be set once.
    bool addedAnything() const { return counts_.foldersAdded + counts_.sitesAdded > 0; }

private:
    void CountRestAsNotSent();
    void Fail(std::size_t from, std::size_t to);
    void Record(ImportFailureReason reason, const ImportStep& step);

    ImportPlan plan_;
    std::vector<std::int32_t> newIndex_;  // per folder step, once added
    std::size_t next_ = 0;
    bool stopped_ = false;
    bool cancelled_ = false;
    bool connectionLost_ = false;
    ImportCounts counts_;
    std::vector<ImportFailure> failures_;
};

}  // namespace fav
