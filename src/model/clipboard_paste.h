#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/clipboards.h"
#include "model/favorite_tree.h"
#include "model/site_editor_rules.h"
#include "model/site_infos.h"
#include "model/string_hash.h"
#include "service/bulk_add.h"
#include "service/bulk_run.h"
#include "service/service_client.h"

namespace fav {

// Where a paste puts its first item, from the selected node of the tree:
// a folder itself, a site's folder (`siteParentKey`), or the root. "" when
// nothing is selected, and then nothing is pasted.
std::string PasteTargetKey(std::string_view selectedKey, std::string_view siteParentKey);

// One item the service has created, for the tree to show.
struct PastedItem {
    std::int32_t parent = 0;  // folder index, 0 for the root
    std::int32_t idx = 0;
    std::string name;  // as stored: a folder may have been given a numbered name
    bool isfolder = false;
    NodeImage image = NodeImage::Site;
};

struct PasteCount {
    int added = 0;
    int failed = 0;  // every copied item not stored: refused, lost, or never sent
};

// What became of one copied item.
struct PasteItemOutcome {
    ItemOutcome outcome = ItemOutcome::NotSent;
    PastedItem item;  // set when stored
    SiteTexts site;   // a stored site's texts, for the site list
};

// How a paste goes: PasteClipboards' defaults send one request at a time on
// the calling thread; a worker thread may send several at once.
struct PasteOptions {
    std::size_t window = 1;               // requests in flight at most
    const CancelToken* cancel = nullptr;  // honoured between requests
    // After each item is answered, with the counts so far; on the run's
    // threads, never two calls at once (see BulkOptions::finished).
    std::function<void(const BulkProgress& progress)> progress;
    // Each item once answered (or skipped), before `progress`; same threads.
    std::function<void(const PasteItemOutcome& item)> itemFinished;
    // PasteInBulks: items one bulk carries at most (within the offer).
    std::size_t bulkItems = 1000;
};

struct PasteResult {
    PasteCount count;
    // One per clipboard record, in the clipboard's order (records that are
    // neither folder nor site are Skipped).
    std::vector<PasteItemOutcome> items;
    bool cancelled = false;       // the cancel stopped it before its end
    bool connectionLost = false;  // a request got no answer, and the paste stopped there
    // Sent when the connection was lost: the service may have stored them, so
    // the category is to be read again to show what it holds.
    int unconfirmed = 0;
};

// Recreates the copied items as PasteClipboards does (the same order, names
// and parents), with options.window requests in flight: a folder's add is
// answered before anything goes into it, and siblings go one after another
// so the service keeps them in the copied order. Items of different folders
// go together. A lost connection stops the paste. Touches nothing but the
// service: show the result on the window's thread with ShowPasted. Safe on a
// worker thread when `service`'s fetch is.
PasteResult PasteInFlight(const ServiceClient& service, const Clipboards& clipboards,
                          std::int32_t category, const std::string& targetKey,
                          const PasteOptions& options);

// PasteInFlight's paste (the same order, names, parents and outcomes) sent
// as bulk adds of at most `offer`'s bytes and entries, one after another on
// the calling thread, to a service that offers them. A folder's name is made
// free among the paste's own siblings here, and in a folder stored before
// the paste by asking the service, as a single add asks. A refused bulk
// refuses its items (their children go to the top level, as after a refused
// folder); a lost connection stops the paste; a cancel stops it between two
// bulks. Items are told (itemFinished, progress) once their bulk is answered.
PasteResult PasteInBulks(const ServiceClient& service, const Clipboards& clipboards,
                         std::int32_t category, const std::string& targetKey,
                         const BulkOffer& offer, const PasteOptions& options);

// What both ways of pasting (one add an item, and bulks) start from: the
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

// Adds every stored site of `result` to `sites` (made when null) and reports
// every stored item to `shown`, parents before children, in the clipboard's
// order: what the service stored, and nothing else.
void ShowPasted(const PasteResult& result, std::shared_ptr<SiteInfos>& sites,
                const std::function<void(const PastedItem&)>& shown);

// Recreates the copied items in `category`, one request each, parents before
// children: the first record under `targetKey`, each other record under the
// new folder made for its copied parent, or at the top level when that folder
// could not be made or its parent was not copied. Each site created is added
// to `sites` (made when null) and every created item is reported to `shown`
// at once. Failures are skipped without a word; a lost connection ends the
// paste (the rest counts as failed). The clipboard itself is not changed, so
// the same items can be pasted again anywhere. One request at a time on the
// calling thread, with `shown` called on it as each item is stored.
PasteCount PasteClipboards(const ServiceClient& service, const Clipboards& clipboards,
                           std::int32_t category, const std::string& targetKey,
                           std::shared_ptr<SiteInfos>& sites,
                           const std::function<void(const PastedItem&)>& shown);

}  // namespace fav
