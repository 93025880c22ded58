#include "model/favorite_list_chunk.h"

#include <algorithm>

#include "model/list_revisions.h"
#include "model/node_keys.h"
#include "model/text_split.h"
#include "service/cipher.h"
#include "service/safe_to_long.h"

namespace fav {
namespace {

constexpr std::string_view kRootParent = "0";
constexpr std::size_t kFolderFields = 5;
constexpr std::size_t kSiteFields = 8;

// A text that does not decipher is shown as "" and counted: one damaged text
// costs that text alone, never the rest of the list.
void DecipherField(TextDecipher& decipher, std::string_view cipherText, std::string& plain,
                   int& failures) {
    try {
        decipher.DecryptInto(cipherText, plain);
    } catch (const CipherError&) {
        plain.clear();
        ++failures;  // reported to the caller through the list's count
    }
}

// FOLDER, index, parent index, name, expanded flag.
ListEntry FolderEntry(const std::vector<std::string_view>& fields, TextDecipher& decipher) {
    ListEntry entry;
    entry.kind = ListEntry::Kind::Folder;
    entry.folder = std::make_unique<TreeNode>();
    TreeNode& node = *entry.folder;
    const bool expanded = fields[4] == kExpandedFlag;
    node.key = FolderKey(fields[1]);
    node.parentKey = fields[2] == kRootParent ? std::string(kRootKey) : FolderKey(fields[2]);
    DecipherField(decipher, fields[3], node.text, entry.undecipherableTexts);
    node.image = expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder;
    node.expanded = expanded;
    entry.nodeKeyHash = KeyHash(node.key);
    if (fields.size() > kFolderFields)
        entry.revision = ParseRevision(fields[kFolderFields]);
    return entry;
}

// SITE, index, folder index, name, URL, keyword, login id, login password.
ListEntry SiteEntry(const std::vector<std::string_view>& fields, TextDecipher& decipher) {
    ListEntry entry;
    entry.kind = ListEntry::Kind::Site;
    entry.recordKey = SiteKey(fields[1]);
    entry.recordKeyHash = KeyHash(entry.recordKey);
    entry.record = std::make_shared<siteinfo>();
    siteinfo& record = *entry.record;
    int& failures = entry.undecipherableTexts;
    record.idx = SafeToLong(fields[1]);
    record.folder_idx = SafeToLong(fields[2]);
    DecipherField(decipher, fields[3], record.sitename, failures);
    DecipherField(decipher, fields[4], record.url, failures);
    DecipherField(decipher, fields[5], record.keyword, failures);
    DecipherField(decipher, fields[6], record.loginid, failures);
    DecipherField(decipher, fields[7], record.loginpwd, failures);
    if (fields.size() > kSiteFields)
        record.revision = ParseRevision(fields[kSiteFields]).value_or(0);
    // The node's key is the index as a number: "9" and "09" name one node.
    const std::string nodeKey = SiteKey(record.idx);
    entry.nodeKeyHash = entry.recordKey == nodeKey ? entry.recordKeyHash : KeyHash(nodeKey);
    return entry;
}

// The node a placed site shows as, made from its record.
TreeNode SiteNode(const siteinfo& record) {
    TreeNode node;
    node.key = SiteKey(record.idx);
    if (record.folder_idx != 0)
        node.parentKey = FolderKey(record.folder_idx);
    node.text = record.sitename;
    node.image = !record.loginid.empty() && !record.loginpwd.empty() ? NodeImage::SiteWithLogin
                                                                     : NodeImage::Site;
    return node;
}

}  // namespace

ParsedLines ParseListLines(std::string_view lines, bool foldersOnly, TextDecipher& decipher) {
    ParsedLines parsed;
    parsed.entries.reserve(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string_view::npos)
            end = lines.size();
        SplitInto(lines.substr(start, end - start), ',', fields);
        start = end + 1;
        if (fields[0] == kFolderLineTag && fields.size() >= kFolderFields) {
            parsed.entries.push_back(FolderEntry(fields, decipher));
        } else if (fields[0] == kSiteLineTag && fields.size() >= kSiteFields) {
            if (!foldersOnly)
                parsed.entries.push_back(SiteEntry(fields, decipher));
        } else if (fields[0] == kRevisionLineTag && fields.size() >= 2 && !parsed.contentRevision) {
            parsed.contentRevision = ParseRevision(fields[1]);
            if (!parsed.contentRevision)
                ++parsed.skippedLines;
        } else {
            ++parsed.skippedLines;
        }
    }
    return parsed;
}

void PlaceListLines(ParsedLines lines, FavoriteList& list) {
    list.skippedLines += lines.skippedLines;
    if (!list.contentRevision)
        list.contentRevision = lines.contentRevision;
    std::string knownFolder;  // a folder key found in the tree
    for (ListEntry& entry : lines.entries) {
        if (entry.kind == ListEntry::Kind::Folder) {
            list.undecipherableTexts += entry.undecipherableTexts;
            std::string key = entry.revision ? entry.folder->key : std::string();
            if (!list.tree.Append(std::move(*entry.folder), entry.nodeKeyHash))
                ++list.droppedFolders;
            else if (entry.revision)
                list.folderRevisions.emplace(std::move(key), *entry.revision);
            entry.folder.reset();
            continue;
        }
        const siteinfo& record = *entry.record;
        if (!list.sites->Insert(std::move(entry.recordKey), entry.recordKeyHash,
                                std::move(entry.record))) {
            // The index was listed before; its first line stands, and the
            // texts of this one are not the list's.
            ++list.repeatedSites;
            continue;
        }
        list.undecipherableTexts += entry.undecipherableTexts;
        TreeNode node = SiteNode(record);
        // Sites come folder by folder: the folder last found needs no search.
        std::string& parent = node.parentKey;
        if (parent.empty()) {
            parent = kRootKey;
        } else if (parent != knownFolder) {
            if (list.tree.Contains(parent))
                knownFolder = parent;
            else
                parent = kRootKey;
        }
        // Index texts "9" and "09" are two records but one node key: the
        // later site keeps its record and is not shown.
        if (!list.tree.Append(std::move(node), entry.nodeKeyHash))
            ++list.repeatedSites;
    }
}

}  // namespace fav
