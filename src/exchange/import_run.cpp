#include "exchange/import_run.h"

#include <algorithm>

namespace fav {

ImportRun::ImportRun(ImportPlan plan) : plan_(std::move(plan)), newIndex_(plan_.steps.size(), 0) {
    counts_.skippedUrls = plan_.skippedUrls;
}

void ImportRun::Record(ImportFailureReason reason, const ImportStep& step) {
    failures_.push_back(
        {reason, plan_.folderPaths[step.where], step.name, step.url, step.isFolder});
}

void ImportRun::Fail(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        ++(plan_.steps[i].isFolder ? counts_.foldersFailed : counts_.sitesFailed);
        Record(i == from ? ImportFailureReason::Refused : ImportFailureReason::InsideRefusedFolder,
               plan_.steps[i]);
    }
}

void ImportRun::CountRestAsNotSent() {
    for (std::size_t i = next_; i < plan_.steps.size(); ++i) {
        ++(plan_.steps[i].isFolder ? counts_.foldersNotSent : counts_.sitesNotSent);
        Record(ImportFailureReason::NotSent, plan_.steps[i]);
    }
    stopped_ = true;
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
        step.parent < 0 ? step.existingParent : newIndex_[static_cast<std::size_t>(step.parent)];
    const ImportAnswer answer =
        step.isFolder ? requests.addFolder(parent, step.name) : requests.addSite(parent, step);
    if (answer.connectionLost) {
        connectionLost_ = true;
        CountRestAsNotSent();
        return false;
    }
    if (answer.index > 0) {
        newIndex_[next_] = answer.index;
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

}  // namespace fav
