/*
 * Holds what both paste paths share. PasteRecords lists the clipboard records in order with each
 * key's first position, and CopiedSiteTexts picks the texts a site is stored with. SumUpPaste
 * folds the per-item outcomes into counts and flags.
 */
#include "model/clipboard_paste_records.h"

namespace fav {

PasteRecords::PasteRecords(const Clipboards& clipboards) {
    for (const Clipboards::Record& record : clipboards)
        records.push_back(record.get());
    // try_emplace keeps the earliest position when a key repeats.
    for (std::size_t i = 0; i < records.size(); ++i)
        positionOf.try_emplace(records[i]->key, i);
}

SiteTexts CopiedSiteTexts(const siteinfo& site) {
    return SiteTexts{site.url, site.keyword, site.sitename, site.loginid, site.loginpwd};
}

void SumUpPaste(PasteResult& result, const std::vector<const clipboard*>& records) {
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

}  // namespace fav
