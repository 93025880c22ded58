/*
 * Pastes the program's clipboard into a category with one add request per item. PasteTargetKey
 * picks where the first record goes. PasteInFlight finds each record's copied parent and hands the
 * items to RunBulk in tree order, and PasteSend adds each item under its parent's new folder. Each
 * record's outcome lands in its own slot, and SumUpPaste turns the slots into counts and flags.
 * ShowPasted and PasteClipboards then record the stored sites and report the stored items to the
 * tree, PasteClipboards doing so as each item finishes.
 */
#include "model/clipboard_paste.h"

#include <exception>
#include <vector>

#include "model/node_keys.h"
#include "model/site_editor_rules.h"
#include "service/request_wrappers.h"

namespace fav {

std::string PasteTargetKey(std::string_view selectedKey, std::string_view siteParentKey) {
    // A selected folder is the target itself. A selected site pastes into its folder, or into the
    // root when its parent key is empty.
    if (selectedKey.starts_with(kFolderKeyPrefix))
        return std::string(selectedKey);
    if (selectedKey.starts_with(kSiteKeyPrefix))
        return siteParentKey.empty() ? std::string(kRootKey) : std::string(siteParentKey);
    if (selectedKey.empty())
        return {};
    // Any other selected key, such as the root's, pastes at the root.
    return std::string(kRootKey);
}

PasteRecords::PasteRecords(const Clipboards& clipboards) {
    for (const Clipboards::Record& record : clipboards)
        records.push_back(record.get());
    // try_emplace keeps a key's earliest position, so a repeated key points children at its first
    // record.
    for (std::size_t i = 0; i < records.size(); ++i)
        positionOf.try_emplace(records[i]->key, i);
}

SiteTexts CopiedSiteTexts(const siteinfo& site) {
    return SiteTexts{site.url, site.keyword, site.sitename, site.loginid, site.loginpwd};
}

void SumUpPaste(PasteResult& result, const std::vector<const clipboard*>& records) {
    // The bound takes the shorter of the two vectors. An item that is not Stored counts as failed
    // only for a folder or a site with its record, so Skipped records count as neither. A NotSent
    // item sets the cancel only while no Lost item has been seen, and any loss clears the cancel
    // afterwards.
    for (std::size_t i = 0; i < records.size() && i < result.items.size(); ++i) {
        const PasteItemOutcome& item = result.items[i];
        if (item.outcome == ItemOutcome::Stored) {
            ++result.count.added;
        } else if (records[i]->item_type == kClipboardFolder ||
                   (records[i]->item_type == kClipboardSite && records[i]->siteinfo)) {
            ++result.count.failed;
        }
        result.unconfirmed += item.outcome == ItemOutcome::Lost ? 1 : 0;
        result.connectionLost |= item.outcome == ItemOutcome::Lost;
        result.cancelled |= item.outcome == ItemOutcome::NotSent && !result.connectionLost;
    }
    if (result.connectionLost)
        result.cancelled = false;
}

namespace {

// One item's request: the copied record and where it goes.
struct PasteSend {
    const ServiceClient& service;
    const std::vector<const clipboard*>& records;
    const std::vector<std::size_t>& copiedParent;  // the record of its copied folder
    std::int32_t category;
    const std::string& targetKey;

    PasteItemOutcome operator()(std::size_t i, const ItemResult* parentResult) const {
        const clipboard& record = *records[i];
        // The first record goes under the target. Any other record keeps its copied parent key,
        // which names a node that was there before the paste unless that parent was copied too.
        std::string parentKey = i == 0 ? targetKey : record.parent_key;
        if (i != 0 && copiedParent[i] != kNoItem) {
            // A folder the service refused sends its children to the top
            // level rather than losing them.
            const bool stored =
                parentResult != nullptr && parentResult->outcome == ItemOutcome::Stored;
            // The new folder's index is used, or 0 (the top level) when the folder was not stored.
            parentKey = FolderKey(stored ? parentResult->index : 0);
        }
        // Only a folder key gives an index; the root or any other key adds at the top level.
        const std::int32_t parent =
            parentKey.starts_with(kFolderKeyPrefix) ? IndexFromKey(parentKey) : 0;

        // This item's own view of the service: no answer at all is a lost
        // connection, not a refusal. It sends for the same user as `service`
        // (a job's, never the session's that a logout may be changing).
        bool noAnswer = false;
        // Every fetch is forwarded to service.Get, and noAnswer keeps whether the last answer was
        // empty. This is what tells a lost connection from a refusal below.
        const ServiceClient watched = service.WithFetch([&](const std::string& url) {
            std::string answer = service.Get(url);
            noAnswer = answer.empty();
            return answer;
        });
        PasteItemOutcome outcome;
        std::int32_t idx = 0;
        if (record.item_type == kClipboardFolder) {
            std::string name = record.item_name;
            idx = AddFolderNamed(watched, category, parent, name);
            outcome.item = PastedItem{parent, idx, name, true, NodeImage::OpenFolder};
        } else if (record.item_type == kClipboardSite && record.siteinfo) {
            const siteinfo& site = *record.siteinfo;
            outcome.site = CopiedSiteTexts(site);
            try {
                idx = AddSite(watched, category, parent, EncipherSite(outcome.site));
            } catch (const std::exception&) {
                idx = 0;  // a text the cipher refused: this site is skipped like a refused add
            }
            outcome.item = PastedItem{parent, idx, site.sitename, false,
                                      SiteImageFor(site.loginid, site.loginpwd)};
        } else {
            outcome.outcome = ItemOutcome::Skipped;  // a site copied without its record
            return outcome;
        }
        // A positive index means Stored. Otherwise an empty last answer means Lost, for example
        // idx 0 with an answer of "", and any other answer means Refused.
        outcome.outcome = idx > 0    ? ItemOutcome::Stored
                          : noAnswer ? ItemOutcome::Lost
                                     : ItemOutcome::Refused;
        return outcome;
    }
};

}  // namespace

PasteResult PasteInFlight(const ServiceClient& service, const Clipboards& clipboards,
                          std::int32_t category, const std::string& targetKey,
                          const PasteOptions& options) {
    PasteResult result;
    // An empty clipboard or an empty target pastes nothing and leaves items empty.
    if (clipboards.Count() == 0 || targetKey.empty())
        return result;
    const PasteRecords copied(clipboards);
    const std::vector<const clipboard*>& records = copied.records;
    const StringMap<std::size_t>& positionOf = copied.positionOf;
    std::vector<std::size_t> copiedParent(records.size(), kNoItem);
    // copiedParent is set only when the parent key belongs to an earlier record. Otherwise the
    // record keeps kNoItem and goes under its original parent key. Record 0 is skipped because it
    // always goes under the target.
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto found = positionOf.find(records[i]->parent_key);
        if (found != positionOf.end() && found->second < i)
            copiedParent[i] = found->second;
    }

    // The slots are sized before the run, so each send writes its own slot by index and the vector
    // is never resized during the run.
    result.items.resize(records.size());
    const PasteSend send{service, records, copiedParent, category, targetKey};
    BulkOptions bulk;
    bulk.window = options.window;
    bulk.cancel = options.cancel;
    // Reports the slot the send wrote, then the counts so far.
    bulk.finished = [&](std::size_t i, const ItemResult&, const BulkProgress& progress) {
        if (options.itemFinished)
            options.itemFinished(result.items[i]);
        if (options.progress)
            options.progress(progress);
    };
    const std::vector<ItemResult> results = RunBulk(
        ItemsInTreeOrder(copiedParent),
        [&](std::size_t i, const ItemResult* parent) {
            // Each item's slot is written by its one send only.
            result.items[i] = send(i, parent);
            // RunBulk keeps only the outcome and the new index, and it passes them to this item's
            // children as parentResult.
            return ItemResult{result.items[i].outcome, result.items[i].item.idx};
        },
        bulk);

    for (std::size_t i = 0; i < results.size(); ++i)
        result.items[i].outcome = results[i].outcome;  // NotSent for what never went
    SumUpPaste(result, records);
    return result;
}

void ShowPasted(const PasteResult& result, std::shared_ptr<SiteInfos>& sites,
                const std::function<void(const PastedItem&)>& shown) {
    for (const PasteItemOutcome& item : result.items) {
        // Only stored items are shown, and sites is created at the first stored site.
        if (item.outcome != ItemOutcome::Stored)
            continue;
        if (!item.item.isfolder) {
            if (!sites)
                sites = std::make_shared<SiteInfos>();
            RecordSavedSite(*sites, item.item.idx, item.item.parent, item.site);
        }
        shown(item.item);
    }
}

PasteCount PasteClipboards(const ServiceClient& service, const Clipboards& clipboards,
                           std::int32_t category, const std::string& targetKey,
                           std::shared_ptr<SiteInfos>& sites,
                           const std::function<void(const PastedItem&)>& shown) {
    // One request at a time on this thread, so each item is shown as soon
    // as it is stored, as the window's tree has always grown.
    PasteOptions options;
    options.window = 1;
    // Does ShowPasted's work for each item as soon as it is answered, not after the run.
    options.itemFinished = [&](const PasteItemOutcome& item) {
        if (item.outcome != ItemOutcome::Stored)
            return;
        if (!item.item.isfolder) {
            if (!sites)
                sites = std::make_shared<SiteInfos>();
            RecordSavedSite(*sites, item.item.idx, item.item.parent, item.site);
        }
        shown(item.item);
    };
    // Only the counts are returned, and the flags such as connectionLost and unconfirmed are
    // dropped.
    return PasteInFlight(service, clipboards, category, targetKey, options).count;
}

}  // namespace fav
