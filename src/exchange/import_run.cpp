#include "exchange/import_run.h"

#include <algorithm>

namespace fav {

ImportRun::ImportRun(ImportPlan plan) : plan_(std::move(plan)), outcomes_(plan_.steps.size()) {
    counts_.skippedUrls = plan_.skippedUrls;
}

void ImportRun::Recount() {
    ImportCounts counts;
    counts.skippedUrls = plan_.skippedUrls;
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
        const bool folder = plan_.steps[i].isFolder;
        switch (outcomes_[i].outcome) {
            case ItemOutcome::Stored:
                ++(folder ? counts.foldersAdded : counts.sitesAdded);
                break;
            case ItemOutcome::Refused:
            case ItemOutcome::Skipped:
                ++(folder ? counts.foldersFailed : counts.sitesFailed);
                break;
            case ItemOutcome::Lost:
                ++counts.unconfirmed;
                [[fallthrough]];
            case ItemOutcome::NotSent:
                if (stopped_)
                    ++(folder ? counts.foldersNotSent : counts.sitesNotSent);
                break;
        }
    }
    counts_ = counts;
}

void ImportRun::Fail(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        outcomes_[i].outcome = i == from ? ItemOutcome::Refused : ItemOutcome::Skipped;
        ++(plan_.steps[i].isFolder ? counts_.foldersFailed : counts_.sitesFailed);
    }
}

void ImportRun::CountRestAsNotSent() {
    stopped_ = true;
    Recount();
}

void ImportRun::Cancel() {
    if (stopped_)
        return;
    cancelled_ = true;
    CountRestAsNotSent();
}

bool ImportRun::Step(const ImportRequests& requests) {
    if (finished())
        return false;
    ImportStep& step = plan_.steps[next_];
    const std::int32_t parent =
        step.parent < 0 ? 0 : outcomes_[static_cast<std::size_t>(step.parent)].index;
    const ImportAnswer answer =
        step.isFolder ? requests.addFolder(parent, step.name) : requests.addSite(parent, step);
    if (answer.connectionLost) {
        connectionLost_ = true;
        outcomes_[next_].outcome = ItemOutcome::Lost;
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
        Fail(next_, end);
        next_ = end;
    }
    return !finished();
}

void ImportRun::RunInFlight(const ImportRequests& requests, const ImportRunOptions& options) {
    if (finished())
        return;
    // The steps already handled by Step stay as they are; the rest is sent.
    const std::size_t first = next_;
    std::vector<std::size_t> parents;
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
        bulk.finished = [&](std::size_t, const ItemResult&, const BulkProgress& progress) {
            options.progress(progress);
        };
    }
    const std::vector<ItemResult> results = RunBulk(
        ItemsInTreeOrder(parents),
        [&](std::size_t item, const ItemResult* parentResult) -> ItemResult {
            // Each step is touched by its one send only.
            ImportStep& step = plan_.steps[first + item];
            std::int32_t parent = 0;
            if (parentResult != nullptr) {
                if (parentResult->outcome != ItemOutcome::Stored)
                    return ItemResult{ItemOutcome::Skipped, 0};
                parent = parentResult->index;
            } else if (step.parent >= 0) {
                parent = outcomes_[static_cast<std::size_t>(step.parent)].index;  // sent by Step
            }
            const ImportAnswer answer = step.isFolder ? requests.addFolder(parent, step.name)
                                                      : requests.addSite(parent, step);
            if (answer.connectionLost)
                return ItemResult{ItemOutcome::Lost, 0};
            if (answer.index > 0)
                return ItemResult{ItemOutcome::Stored, answer.index};
            return ItemResult{ItemOutcome::Refused, 0};
        },
        bulk);
    bool notSent = false;
    for (std::size_t item = 0; item < results.size(); ++item) {
        outcomes_[first + item] = ImportItemOutcome{results[item].outcome, results[item].index};
        connectionLost_ |= results[item].outcome == ItemOutcome::Lost;
        notSent |= results[item].outcome == ItemOutcome::NotSent;
    }
    next_ = plan_.steps.size();
    cancelled_ = notSent && !connectionLost_;
    stopped_ = connectionLost_ || cancelled_;
    Recount();
}

}  // namespace fav
