#include "model/favorite_list.h"

#include <string>
#include <vector>

#include "model/decipher.h"
#include "model/node_keys.h"
#include "model/text_split.h"
#include "service/operations.h"
#include "service/safe_to_long.h"

namespace fav {
namespace {

constexpr std::string_view kFolderLine = "FOLDER";
constexpr std::string_view kSiteLine = "SITE";
constexpr std::string_view kExpandedFlag = "Y";
constexpr std::string_view kRootParent = "0";
constexpr std::size_t kFolderFields = 5;
constexpr std::size_t kSiteFields = 8;

// FOLDER, index, parent index, name, expanded flag.
void AddFolder(const std::vector<std::string_view>& fields, FavoriteList& list) {
    const bool expanded = fields[4] == kExpandedFlag;
    TreeNode node{FolderKey(fields[1]),
                  fields[2] == kRootParent ? std::string(kRootKey) : FolderKey(fields[2]),
                  DecryptListText(fields[3], list.undecipherableTexts),
                  expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder, expanded};
    if (!list.tree.Append(std::move(node)))
        ++list.droppedFolders;
}

// SITE, index, folder index, name, URL, keyword, login id, login password.
void AddSite(const std::vector<std::string_view>& fields, FavoriteList& list) {
    const SiteInfos::Record record = list.sites->Add(SiteKey(fields[1]));
    // A stored record is always the last one.
    if (list.sites->item(list.sites->Count()) != record) {
        // The index was listed before; its first line stands.
        ++list.repeatedSites;
        return;
    }
    int& failures = list.undecipherableTexts;
    record->idx = SafeToLong(fields[1]);
    record->folder_idx = SafeToLong(fields[2]);
    record->sitename = DecryptListText(fields[3], failures);
    record->url = DecryptListText(fields[4], failures);
    record->keyword = DecryptListText(fields[5], failures);
    record->loginid = DecryptListText(fields[6], failures);
    record->loginpwd = DecryptListText(fields[7], failures);

    TreeNode node{SiteKey(record->idx), std::string(kRootKey), record->sitename,
                  !record->loginid.empty() && !record->loginpwd.empty() ? NodeImage::SiteWithLogin
                                                                        : NodeImage::Site,
                  false};
    if (record->folder_idx != 0) {
        std::string folderKey = FolderKey(record->folder_idx);
        if (list.tree.Contains(folderKey))
            node.parentKey = std::move(folderKey);
    }
    // Index texts "9" and "09" are two records but one node key: the later
    // site keeps its record and is not shown.
    if (!list.tree.Append(std::move(node)))
        ++list.repeatedSites;
}

}  // namespace

FavoriteList ParseFavoriteList(std::string_view answer, bool foldersOnly) {
    FavoriteList list;
    const std::vector<std::string_view> lines = SplitAt(answer, '\n');
    if (lines.size() < 2 || lines.front() != kListStart || lines.back() != kListEnd)
        return list;

    list.framed = true;
    list.tree.Reserve(lines.size());
    if (!foldersOnly) {
        list.sites = std::make_shared<SiteInfos>();
        list.sites->Reserve(lines.size());
    }

    std::vector<std::string_view> fields;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        SplitInto(lines[i], ',', fields);
        if (fields[0] == kFolderLine && fields.size() >= kFolderFields) {
            AddFolder(fields, list);
        } else if (fields[0] == kSiteLine && fields.size() >= kSiteFields) {
            if (!foldersOnly)
                AddSite(fields, list);
        } else {
            ++list.skippedLines;
        }
    }
    return list;
}

}  // namespace fav
