/*
 * Indexes a category's existing folders by parent and name, and surveys a bookmark tree against an
 * import target before the import is planned. SurveySource walks the tree depth first with an
 * explicit stack of frames. It sorts each site into one of three groups: not a web address,
 * already in the category (compared by the AddressKey of its web address), or kept. As each folder
 * closes, its kept and already-there counts are added to the folder around it. A folder whose
 * subtree has sites already there and none kept is recorded as already there.
 */
#include "exchange/import_target.h"

#include "exchange/address_key.h"
#include "model/web_address.h"

namespace fav {

ExistingFolderIndex::ExistingFolderIndex(const std::vector<ExistingFolder>& folders) {
    // emplace leaves an existing key alone, so of two folders with the same parent and name, the
    // first one listed wins.
    for (const ExistingFolder& folder : folders)
        byParentAndName_.emplace(std::make_pair(folder.parent, folder.name), folder.idx);
}

std::int32_t ExistingFolderIndex::Find(std::int32_t parent, const std::string& name) const {
    const auto found = byParentAndName_.find({parent, name});
    return found == byParentAndName_.end() ? 0 : found->second;
}

SourceSurvey SurveySource(const std::vector<Bookmark>& items, const ImportTarget& target) {
    SourceSurvey survey;
    std::unordered_set<std::string> present;
    present.reserve(target.siteUrls.size());
    for (const std::string& url : target.siteUrls)
        present.insert(AddressKey(url));

    struct Frame {
        const Bookmark* folder;  // null for the top
        const std::vector<Bookmark>* items;
        std::size_t next;
        std::string where;
        int sitesKept = 0;  // web addresses not there yet, in this folder and below
        int sitesThere = 0;
    };
    // An explicit stack: the tree may be deeper than the call stack allows.
    std::vector<Frame> frames;
    frames.push_back({nullptr, &items, 0, ""});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.items->size()) {
            // Moved out before pop_back, which would leave `frame` dangling.
            const Frame done = std::move(frame);
            frames.pop_back();
            // A folder counts only when it holds duplicates and nothing kept; one with no web
            // sites at all does not. Folder A with two duplicates and a subfolder B holding one
            // new site ends with sitesKept 1, so A is not marked.
            if (done.folder != nullptr && done.sitesKept == 0 && done.sitesThere > 0)
                survey.foldersAlreadyThere.insert(done.folder);
            if (!frames.empty()) {
                frames.back().sitesKept += done.sitesKept;
                frames.back().sitesThere += done.sitesThere;
            }
            continue;
        }
        const Bookmark& item = (*frame.items)[frame.next++];
        if (item.isFolder()) {
            std::string where = JoinSourcePath(frame.where, item.name);
            // `frame` is not used past this point: the push may move it.
            frames.push_back({&item, &item.children, 0, std::move(where)});
            continue;
        }
        const std::optional<std::string> address = WebAddressOf(item.url);
        if (!address) {
            ++survey.skippedUrls;
            survey.failures.push_back(
                {ImportFailureReason::NotWebAddress, frame.where, item.name, item.url, false});
        } else if (!present.empty() && present.contains(AddressKey(*address))) {
            ++survey.duplicates;
            ++frame.sitesThere;
            survey.sitesAlreadyThere.insert(&item);
            survey.failures.push_back(
                {ImportFailureReason::AlreadyThere, frame.where, item.name, item.url, false});
        } else {
            ++frame.sitesKept;
        }
    }
    return survey;
}

}  // namespace fav
