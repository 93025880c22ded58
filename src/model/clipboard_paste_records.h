#pragma once

#include <cstddef>
#include <vector>

#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "model/string_hash.h"

namespace fav {

// What both ways of pasting (one add an item, or bulks) start from: the
// copied records in the clipboard's order and where each key first stands,
// so a copied folder's children find it without the records being changed,
// and a second paste starts again from the copied structure.
struct PasteRecords {
    explicit PasteRecords(const Clipboards& clipboards);

    std::vector<const clipboard*> records;
    StringMap<std::size_t> positionOf;
};

// The texts a copied site is stored with.
SiteTexts CopiedSiteTexts(const siteinfo& site);

// Sums up the outcomes of `result.items` (one per record) into its counts
// and flags: a record that is neither folder nor site counts as neither
// added nor failed, and a lost connection is no cancel.
void SumUpPaste(PasteResult& result, const std::vector<const clipboard*>& records);

}  // namespace fav
