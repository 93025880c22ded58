/*
 * Pastes the clipboard as bulk add requests. Records are walked in clipboard order, and each
 * becomes an entry appended to a body, which is sent when the next entry would not fit or at the
 * end. A parent copied into the same bulk is referred to by its entry number, and one stored by an
 * earlier bulk by its new index. A refused parent sends its children to the top level. Folder
 * names are kept free per parent through taken, and the service is asked as well when the parent
 * existed before the paste.
 */
#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "model/clipboard_paste.h"
#include "model/node_keys.h"
#include "model/site_editor_rules.h"
#include "service/bulk_add.h"
#include "service/cipher.h"
#include "service/request_wrappers.h"

namespace fav {

PasteResult PasteInBulks(const ServiceClient& service, const Clipboards& clipboards,
                         std::int32_t category, const std::string& targetKey,
                         const BulkOffer& offer, const PasteOptions& options) {
    PasteResult result;
    if (clipboards.Count() == 0 || targetKey.empty())
        return result;
    const PasteRecords pasted(clipboards);
    const std::vector<const clipboard*>& records = pasted.records;
    const StringMap<std::size_t>& positionOf = pasted.positionOf;
    result.items.resize(records.size());

    // Caps the entries per bulk by both the offer and options.bulkItems.
    const std::size_t maxItems = BulkEntriesAtMost(offer, options.bulkItems);
    BulkProgress progress;
    progress.total = records.size();
    // Must run exactly once per item, after its outcome is set, so that progress.finished counts
    // up to progress.total. Skipped items are counted with the refused ones.
    const auto finish = [&](std::size_t i) {
        const ItemOutcome outcome = result.items[i].outcome;
        ++progress.finished;
        progress.stored += outcome == ItemOutcome::Stored ? 1 : 0;
        progress.refused +=
            outcome == ItemOutcome::Refused || outcome == ItemOutcome::Skipped ? 1 : 0;
        progress.lost += outcome == ItemOutcome::Lost ? 1 : 0;
        if (options.itemFinished)
            options.itemFinished(result.items[i]);
        if (options.progress)
            options.progress(progress);
    };

    // The folder names given in each parent: a stored folder's index, or
    // -1 - the record of a folder this paste makes.
    std::unordered_map<long long, std::set<std::string>> taken;
    std::string body;
    std::vector<std::size_t> inBulk;
    // Entry numbers count from 1 (inBulk.size() after the push), so parentEntry 0 means no entry.
    std::unordered_map<std::size_t, std::size_t> entryOf;  // record -> its entry number
    bool stop = false;
    const auto send = [&] {
        if (inBulk.empty())
            return;
        // The cancel is checked before each send, so a cancel leaves the pending items NotSent and
        // never finished.
        if (options.cancel != nullptr && options.cancel->Cancelled()) {
            stop = true;
            return;
        }
        bool noAnswer = false;
        // indexes stays empty when the call throws or ParseBulkAnswer gives nothing. Then every
        // item of the bulk gets the same outcome: Lost on an empty answer, Refused otherwise.
        std::optional<std::vector<std::int32_t>> indexes;
        try {
            const ChangeAnswer answer = service.CallBulkAdd(category, body);
            noAnswer = answer.text.empty();
            indexes = ParseBulkAnswer(answer.text, inBulk.size());
        } catch (const std::exception&) {
            // Not sent (the id does not encode): refused like an add.
        }
        for (std::size_t n = 0; n < inBulk.size(); ++n) {
            PasteItemOutcome& item = result.items[inBulk[n]];
            if (indexes) {
                item.outcome = ItemOutcome::Stored;
                item.item.idx = (*indexes)[n];
            } else {
                item.outcome = noAnswer ? ItemOutcome::Lost : ItemOutcome::Refused;
            }
        }
        // A folder's children in this bulk learn its index.
        for (const std::size_t i : inBulk) {
            const auto above = positionOf.find(records[i]->parent_key);
            // A child whose copied folder went in this same bulk takes that folder's new index as
            // its parent, or 0 when the bulk was refused.
            if (i != 0 && above != positionOf.end() && entryOf.count(above->second) != 0)
                result.items[i].item.parent = result.items[above->second].item.idx;
            finish(i);
        }
        // Only an empty answer stops the paste; after a refused bulk, the next records go on.
        stop = noAnswer;
        body.clear();
        inBulk.clear();
        entryOf.clear();
    };

    for (std::size_t i = 0; i < records.size() && !stop; ++i) {
        const clipboard& record = *records[i];
        PasteItemOutcome& outcome = result.items[i];
        const bool folder = record.item_type == kClipboardFolder;
        if (!folder && !(record.item_type == kClipboardSite && record.siteinfo)) {
            // Finished at once, so it may be reported before the items of a bulk still pending.
            outcome.outcome = ItemOutcome::Skipped;  // a site copied without its record
            finish(i);
            continue;
        }
        BulkAddEntry entry;
        entry.folder = folder;
        // Where it goes: the target, its copied folder's new one (in this
        // bulk or stored by an earlier one), or the top level when that
        // folder could not be made.
        std::string parentKey = i == 0 ? targetKey : record.parent_key;
        // parentName keys taken: a stored folder's index, or -1 - record for a folder this paste
        // makes. Record 3 gives -4, so record 0 gives -1 and never meets the root's 0.
        long long parentName = 0;
        // Whether the parent already exists on the service, and so whether the service is asked
        // about names.
        bool parentStored = true;
        std::size_t copied = kNoItem;
        if (i != 0) {
            if (const auto found = positionOf.find(record.parent_key);
                found != positionOf.end() && found->second < i)
                copied = found->second;
        }
        if (copied != kNoItem) {
            parentStored = false;
            parentName = -1 - static_cast<long long>(copied);
            // A parent still pending in this bulk is referred to by its entry, and one stored by
            // an earlier bulk by its index.
            if (const auto it = entryOf.find(copied); it != entryOf.end()) {
                entry.parentEntry = it->second;
            } else if (result.items[copied].outcome == ItemOutcome::Stored) {
                entry.parentIndex = result.items[copied].item.idx;
            } else {
                // A folder the service refused sends its children to the top
                // level rather than losing them.
                parentStored = true;
                parentName = 0;
            }
        } else {
            // The parent was not copied, so it is a node that was there before the paste.
            entry.parentIndex =
                parentKey.starts_with(kFolderKeyPrefix) ? IndexFromKey(parentKey) : 0;
            parentName = entry.parentIndex;
        }
        std::string name;
        try {
            if (folder) {
                // The next free name among its siblings; in a folder stored
                // before, the service is asked too, as a single add asks.
                std::set<std::string>& names = taken[parentName];
                // Names are compared encrypted, both in taken and in the service's check. When no
                // attempt is free, the last candidate is used.
                for (int attempt = 1; attempt <= kFreeNameAttempts; ++attempt) {
                    name = FreeNameCandidate(record.item_name, attempt);
                    entry.name = EncryptText(name);
                    const bool free =
                        names.count(entry.name) == 0 &&
                        (!parentStored ||
                         service.Call(Op::FavoriteCheckExist,
                                      {std::to_string(category), std::to_string(entry.parentIndex),
                                       entry.name}) != kAnswerExist);
                    if (free)
                        break;
                }
                // Inserted even when no candidate was free, so later siblings still avoid it.
                names.insert(entry.name);
                // The parent is 0 while the folder's parent is pending in a bulk; send sets it
                // once that bulk is answered.
                outcome.item = PastedItem{static_cast<std::int32_t>(entry.parentIndex), 0, name,
                                          true, NodeImage::OpenFolder};
            } else {
                const siteinfo& site = *record.siteinfo;
                outcome.site = CopiedSiteTexts(site);
                const SiteCipherTexts texts = EncipherSite(outcome.site);
                entry.name = texts.name;
                entry.url = texts.url;
                entry.keyword = texts.keyword;
                entry.loginId = texts.loginId;
                entry.loginPwd = texts.loginPwd;
                outcome.item =
                    PastedItem{static_cast<std::int32_t>(entry.parentIndex), 0, site.sitename,
                               false, SiteImageFor(site.loginid, site.loginpwd)};
            }
        } catch (const std::exception&) {
            // Finished without joining a bulk, so its copied children find it not Stored and go to
            // the top level.
            outcome.outcome = ItemOutcome::Refused;  // a text the cipher refused
            finish(i);
            continue;
        }
        // An entry that would overflow the pending bulk sends that bulk first and starts the next
        // one.
        if (BulkFullFor(offer, maxItems, inBulk.size(), body.size(), entry)) {
            send();
            if (stop)
                break;
            if (entry.parentEntry > 0) {
                // Its folder went with that bulk.
                const PasteItemOutcome& above = result.items[copied];
                entry.parentEntry = 0;
                // send cleared entryOf, so the entry now takes the folder's new index, or 0 when
                // the folder was not stored.
                entry.parentIndex = above.outcome == ItemOutcome::Stored ? above.item.idx : 0;
                outcome.item.parent = static_cast<std::int32_t>(entry.parentIndex);
            }
        }
        AppendBulkLine(body, entry);
        inBulk.push_back(i);
        entryOf[i] = inBulk.size();
    }
    // After a stop nothing more is sent, and the remaining items stay NotSent.
    if (!stop)
        send();

    SumUpPaste(result, records);
    return result;
}

}  // namespace fav
