#include <algorithm>
#include <set>
#include <unordered_map>

#include "exchange/import_run.h"
#include "service/request_wrappers.h"

namespace fav {

void ImportRun::RunInBulks(const ImportBulkRequests& requests, const BulkOffer& offer,
                           const ImportRunOptions& options) {
    if (finished())
        return;
    const std::size_t first = next_;
    const std::size_t total = plan_.steps.size() - first;
    const std::size_t maxItems = BulkEntriesAtMost(offer, options.bulkItems);
    BulkProgress progress;
    progress.total = total;

    // The cipher names taken in each parent, by this run (a step's index in
    // the plan, or -1 - the stored folder's index for one stored before).
    std::unordered_map<long long, std::set<std::string>> taken;
    std::string body;
    std::vector<std::size_t> inBulk;                       // plan steps of the bulk being filled
    std::unordered_map<std::size_t, std::size_t> entryOf;  // plan step -> its entry number
    bool stop = false;
    bool lost = false;

    // Told of every step as the single adds tell it, a bulk's steps at once
    // after its answer.
    const auto countAnswered = [&](ItemOutcome outcome) {
        ++progress.finished;
        if (outcome == ItemOutcome::Stored)
            ++progress.stored;
        else if (outcome == ItemOutcome::Refused || outcome == ItemOutcome::Skipped)
            ++progress.refused;
        else if (outcome == ItemOutcome::Lost)
            ++progress.lost;
        if (options.progress)
            options.progress(progress);
    };
    const auto send = [&] {
        if (inBulk.empty())
            return;
        if (options.cancel != nullptr && options.cancel->Cancelled()) {
            stop = true;  // what was gathered stays NotSent
        } else {
            const ImportBulkAnswer answer = requests.addBulk(body, inBulk.size());
            for (std::size_t i = 0; i < inBulk.size(); ++i) {
                ImportItemOutcome& outcome = outcomes_[inBulk[i]];
                if (answer.connectionLost)
                    outcome = {ItemOutcome::Lost, 0};
                else if (answer.indexes.size() == inBulk.size())
                    outcome = {ItemOutcome::Stored, answer.indexes[i]};
                else
                    outcome = {ItemOutcome::Refused, 0};
                countAnswered(outcome.outcome);
            }
            lost = answer.connectionLost;
            stop = lost;
        }
        body.clear();
        inBulk.clear();
        entryOf.clear();
    };

    for (std::size_t i = first; i < plan_.steps.size() && !stop; ++i) {
        ImportStep& step = plan_.steps[i];
        BulkAddEntry entry;
        entry.folder = step.isFolder;
        // Its folder: in this bulk, stored (before the run or by an earlier
        // bulk), or failed, when it fails with it.
        long long parentKey = -1 - static_cast<long long>(step.existingParent);
        if (step.parent >= 0) {
            const auto parentStep = static_cast<std::size_t>(step.parent);
            parentKey = step.parent;
            if (const auto it = entryOf.find(parentStep); it != entryOf.end()) {
                entry.parentEntry = it->second;
            } else if (outcomes_[parentStep].outcome == ItemOutcome::Stored) {
                entry.parentIndex = outcomes_[parentStep].index;
            } else {
                outcomes_[i].outcome = ItemOutcome::Skipped;
                countAnswered(ItemOutcome::Skipped);
                continue;
            }
        } else {
            entry.parentIndex = step.existingParent;
        }
        if (!requests.encipher(step, entry)) {
            outcomes_[i].outcome = ItemOutcome::Refused;
            countAnswered(ItemOutcome::Refused);
            continue;
        }
        if (step.isFolder) {
            // The next free name among its siblings; a folder stored before
            // the run asks the service about its own.
            std::set<std::string>& names = taken[parentKey];
            const std::string plain = step.name;
            for (int attempt = 1; attempt <= kFreeNameAttempts; ++attempt) {
                const bool free = names.count(entry.name) == 0 &&
                                  (step.parent >= 0 || !requests.storedFolderNameTaken(
                                                           step.existingParent, entry.name));
                if (free || attempt == kFreeNameAttempts)
                    break;
                ImportStep renamed = step;
                renamed.name = FreeNameCandidate(plain, attempt + 1);
                if (!requests.encipher(renamed, entry))
                    break;
                step.name = renamed.name;
            }
            names.insert(entry.name);
        }
        if (BulkFullFor(offer, maxItems, inBulk.size(), body.size(), entry)) {
            send();
            if (stop)
                break;
            // Its folder went with the bulk just sent: it is stored now, or
            // this step fails with it.
            if (step.parent >= 0 && entry.parentEntry > 0) {
                const ImportItemOutcome& above = outcomes_[static_cast<std::size_t>(step.parent)];
                if (above.outcome != ItemOutcome::Stored) {
                    outcomes_[i].outcome = ItemOutcome::Skipped;
                    countAnswered(ItemOutcome::Skipped);
                    continue;
                }
                entry.parentEntry = 0;
                entry.parentIndex = above.index;
            }
        }
        AppendBulkLine(body, entry);
        inBulk.push_back(i);
        entryOf[i] = inBulk.size();
    }
    if (!stop)
        send();
    connectionLost_ = lost;
    bool notSent = false;
    for (std::size_t i = first; i < plan_.steps.size(); ++i)
        notSent |= outcomes_[i].outcome == ItemOutcome::NotSent;
    Finish(notSent);
}

}  // namespace fav
