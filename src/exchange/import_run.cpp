/*
 * Drives an ImportPlan against the service and records, for each step, what became of it in
 * outcomes_. Step sends one step per call and updates counts and failures as it goes. RunInFlight
 * sends every remaining step concurrently through RunBulk, starting at next_, and then rebuilds
 * counts and failures from the outcomes with Recount. The plan lists parents before children, so a
 * step's parent index comes from an earlier step's outcome, and a refused folder fails everything
 * up to its subtreeEnd. A cancel or a lost connection counts every unsent step as not sent.
 */
#include "exchange/import_run.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

#include "service/request_wrappers.h"

namespace fav {

// plan_ is declared before outcomes_, so plan_.steps is already moved in when outcomes_ is sized;
// each outcome starts as NotSent with index 0.
ImportRun::ImportRun(ImportPlan plan) : plan_(std::move(plan)), outcomes_(plan_.steps.size()) {
    counts_.skippedUrls = plan_.skippedUrls;
}

void ImportRun::Record(ImportFailureReason reason, const ImportStep& step) {
    // step.where indexes plan_.folderPaths, so the failure names the source folder's path, one
    // text shared by every item in that folder.
    failures_.push_back(
        {reason, plan_.folderPaths[step.where], step.name, step.url, step.isFolder});
}

// Counts and failures afresh from every step's outcome, in plan order.
void ImportRun::Recount() {
    // A Lost step counts as unconfirmed and, once the run has stopped, also as not sent, since the
    // service may hold it. NotSent steps of a run that did not stop are not counted.
    ImportCounts counts;
    counts.skippedUrls = plan_.skippedUrls;
    failures_.clear();
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
        const ImportStep& step = plan_.steps[i];
        switch (outcomes_[i].outcome) {
            case ItemOutcome::Stored:
                ++(step.isFolder ? counts.foldersAdded : counts.sitesAdded);
                break;
            case ItemOutcome::Refused:
                ++(step.isFolder ? counts.foldersFailed : counts.sitesFailed);
                Record(ImportFailureReason::Refused, step);
                break;
            case ItemOutcome::Skipped:
                ++(step.isFolder ? counts.foldersFailed : counts.sitesFailed);
                Record(ImportFailureReason::InsideRefusedFolder, step);
                break;
            case ItemOutcome::Lost:
                ++counts.unconfirmed;
                [[fallthrough]];
            case ItemOutcome::NotSent:
                if (stopped_) {
                    ++(step.isFolder ? counts.foldersNotSent : counts.sitesNotSent);
                    Record(ImportFailureReason::NotSent, step);
                }
                break;
        }
    }
    counts_ = counts;
}

void ImportRun::Fail(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        // The first step of the range is the one the service refused; every later one lies below
        // it and becomes Skipped. Counts and failures are added to here, not rebuilt as in
        // Recount.
        outcomes_[i].outcome = i == from ? ItemOutcome::Refused : ItemOutcome::Skipped;
        ++(plan_.steps[i].isFolder ? counts_.foldersFailed : counts_.sitesFailed);
        Record(i == from ? ImportFailureReason::Refused : ImportFailureReason::InsideRefusedFolder,
               plan_.steps[i]);
    }
}

void ImportRun::CountRestAsNotSent() {
    // Starts at next_, so after a lost connection in Step the lost step itself is counted as both
    // unconfirmed and not sent; outcomes are left as they are.
    for (std::size_t i = next_; i < plan_.steps.size(); ++i) {
        ++(plan_.steps[i].isFolder ? counts_.foldersNotSent : counts_.sitesNotSent);
        Record(ImportFailureReason::NotSent, plan_.steps[i]);
    }
    stopped_ = true;
}

void ImportRun::Cancel() {
    // Without this check, a second cancel would count the rest twice.
    if (stopped_)
        return;
    cancelled_ = true;
    CountRestAsNotSent();
}

bool ImportRun::Step(const ImportRequests& requests) {
    if (finished())
        return false;
    ImportStep& step = plan_.steps[next_];
    // A step into an existing folder uses that folder's index as given. A step into a folder of
    // this plan uses the index stored for that earlier step, which exists because a refused folder
    // skips its whole subtree.
    const std::int32_t parent = step.parent < 0
                                    ? step.existingParent
                                    : outcomes_[static_cast<std::size_t>(step.parent)].index;
    const ImportAnswer answer =
        step.isFolder ? requests.addFolder(parent, step.name) : requests.addSite(parent, step);
    if (answer.connectionLost) {
        // The run stops at once: this step becomes Lost, and it and every step after it are
        // counted as not sent.
        connectionLost_ = true;
        outcomes_[next_].outcome = ItemOutcome::Lost;
        ++counts_.unconfirmed;
        CountRestAsNotSent();
        return false;
    }
    if (answer.index > 0) {
        outcomes_[next_] = ImportItemOutcome{ItemOutcome::Stored, answer.index};
        ++(step.isFolder ? counts_.foldersAdded : counts_.sitesAdded);
        ++next_;
    } else {
        // Nothing below a folder that is not there can be stored either.
        const std::size_t end = std::max(step.subtreeEnd, next_ + 1);
        // When subtreeEnd is at or below next_, the max still fails this one step. A folder at 4
        // with subtreeEnd 9 fails 4 as Refused and 5 to 8 as Skipped, and next_ becomes 9.
        Fail(next_, end);
        next_ = end;
    }
    // True while steps remain, so the caller's timer keeps calling.
    return !finished();
}

void ImportRun::RunInFlight(const ImportRequests& requests, const ImportRunOptions& options) {
    if (finished())
        return;
    // The steps already handled by Step stay as they are; the rest is sent.
    const std::size_t first = next_;
    std::vector<std::size_t> parents;
    // parents maps each remaining step to its parent's position among the remaining ones. A parent
    // already handled by Step, or an existing folder, becomes kNoItem, making the step a root.
    // With first at 3, a parent at step 5 becomes item 2 and a parent at step 1 becomes kNoItem.
    parents.reserve(plan_.steps.size() - first);
    for (std::size_t i = first; i < plan_.steps.size(); ++i) {
        const long parent = plan_.steps[i].parent;
        parents.push_back(parent < 0 || static_cast<std::size_t>(parent) < first
                              ? kNoItem
                              : static_cast<std::size_t>(parent) - first);
    }
    BulkOptions bulk;
    bulk.window = options.window;
    bulk.cancel = options.cancel;
    if (options.progress) {
        // Only the progress counts are forwarded; the item and its result are ignored.
        bulk.finished = [&](std::size_t, const ItemResult&, const BulkProgress& progress) {
            options.progress(progress);
        };
    }
    // The names this run gave the folders of each folder it created.
    std::mutex namesMutex;
    // Keyed by the parent's plan step; guarded by namesMutex because the sends run on several
    // threads.
    std::unordered_map<std::size_t, std::set<std::string>> namesIn;
    const auto freeNameIn = [&](std::size_t parentStep, const std::string& name) {
        std::lock_guard lock(namesMutex);
        std::set<std::string>& names = namesIn[parentStep];
        std::string candidate = name;
        // Tries FreeNameCandidate for attempts 2 up to kFreeNameAttempts until a name is not yet
        // used under this parent, then reserves it.
        for (int attempt = 2; names.count(candidate) != 0 && attempt <= kFreeNameAttempts;
             ++attempt)
            candidate = FreeNameCandidate(name, attempt);
        names.insert(candidate);
        return candidate;
    };
    const std::vector<ItemResult> results = RunBulk(
        ItemsInTreeOrder(parents),
        [&](std::size_t item, const ItemResult* parentResult) -> ItemResult {
            // Each step is touched by its one send only.
            ImportStep& step = plan_.steps[first + item];
            std::int32_t parent = step.existingParent;
            // A parent sent in this same call arrives as parentResult; if it was not stored,
            // nothing can go into it.
            if (parentResult != nullptr) {
                if (parentResult->outcome != ItemOutcome::Stored)
                    return ItemResult{ItemOutcome::Skipped, 0};
                parent = parentResult->index;
            } else if (step.parent >= 0) {
                parent = outcomes_[static_cast<std::size_t>(step.parent)].index;  // sent by Step
            }
            ImportAnswer answer;
            // addFolderInNew is used only for folders whose parent is a step of this plan, and
            // only when that request is bound; everything else goes through addFolder or addSite.
            if (step.isFolder && step.parent >= 0 && requests.addFolderInNew) {
                // Its folder is this run's: only the run's own names are there.
                step.name = freeNameIn(static_cast<std::size_t>(step.parent), step.name);
                answer = requests.addFolderInNew(parent, step.name);
            } else {
                answer = step.isFolder ? requests.addFolder(parent, step.name)
                                       : requests.addSite(parent, step);
            }
            if (answer.connectionLost)
                return ItemResult{ItemOutcome::Lost, 0};
            if (answer.index > 0)
                return ItemResult{ItemOutcome::Stored, answer.index};
            // Any other answer refuses just this item; RunBulk passes the refusal to the children
            // through parentResult.
            return ItemResult{ItemOutcome::Refused, 0};
        },
        bulk);
    bool notSent = false;
    for (std::size_t item = 0; item < results.size(); ++item) {
        ImportItemOutcome outcome{results[item].outcome, results[item].index};
        // A step left behind by a stop, inside a folder that was refused,
        // could never have been stored: it fails with that folder. (The run
        // takes longer chains first, so a stop may come before it.)
        const long parent = plan_.steps[first + item].parent;
        if (outcome.outcome == ItemOutcome::NotSent && parent >= 0) {
            // outcomes_ already holds this call's result for the parent, because parents come
            // before children and this loop walks items in plan order.
            const ItemOutcome above = outcomes_[static_cast<std::size_t>(parent)].outcome;
            if (above == ItemOutcome::Refused || above == ItemOutcome::Skipped)
                outcome.outcome = ItemOutcome::Skipped;
        }
        outcomes_[first + item] = outcome;
        // Any Lost result marks the connection lost; any NotSent left means the run stopped early.
        connectionLost_ |= outcome.outcome == ItemOutcome::Lost;
        notSent |= outcome.outcome == ItemOutcome::NotSent;
    }
    Finish(notSent);
}

void ImportRun::Finish(bool notSent) {
    // Every step now counts as handled, so finished() holds even without a stop.
    next_ = plan_.steps.size();
    // A stop without a lost connection is taken as a cancel; a lost connection wins over a cancel.
    cancelled_ = notSent && !connectionLost_;
    stopped_ = connectionLost_ || cancelled_;
    // Rebuilds from the final outcomes the counts and failures that an earlier Step loop may have
    // added.
    Recount();
}

}  // namespace fav
