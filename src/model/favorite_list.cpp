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

constexpr std::string_view kRootParent = "0";
constexpr std::size_t kFolderFields = 5;
constexpr std::size_t kSiteFields = 8;

enum class LineKind { Folder, Site, Other };

LineKind KindOf(const std::vector<std::string_view>& fields) {
    if (fields[0] == kFolderLineTag && fields.size() >= kFolderFields)
        return LineKind::Folder;
    if (fields[0] == kSiteLineTag && fields.size() >= kSiteFields)
        return LineKind::Site;
    return LineKind::Other;
}

// The deciphered texts of the whole list, handed out in line order.
class DecipheredStream final {
public:
    explicit DecipheredStream(DecipheredTexts texts) : texts_(std::move(texts)) {}
    std::string Next(int& failures) {
        if (texts_.failed[next_] != 0)
            ++failures;
        return std::move(texts_.plain[next_++]);
    }
    void Skip(std::size_t count) { next_ += count; }

private:
    DecipheredTexts texts_;
    std::size_t next_ = 0;
};

constexpr std::size_t kSiteTextFields = 5;  // name, URL, keyword, login id, password

// FOLDER, index, parent index, name, expanded flag.
void AddFolder(const std::vector<std::string_view>& fields, DecipheredStream& texts,
               FavoriteList& list) {
    const bool expanded = fields[4] == kExpandedFlag;
    TreeNode node{FolderKey(fields[1]),
                  fields[2] == kRootParent ? std::string(kRootKey) : FolderKey(fields[2]),
                  texts.Next(list.undecipherableTexts),
                  expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder, expanded};
    if (!list.tree.Append(std::move(node)))
        ++list.droppedFolders;
}

// SITE, index, folder index, name, URL, keyword, login id, login password.
void AddSite(const std::vector<std::string_view>& fields, DecipheredStream& texts,
             FavoriteList& list) {
    const SiteInfos::Record record = list.sites->Add(SiteKey(fields[1]));
    // A stored record is always the last one.
    if (list.sites->item(list.sites->Count()) != record) {
        // The index was listed before; its first line stands.
        ++list.repeatedSites;
        texts.Skip(kSiteTextFields);
        return;
    }
    int& failures = list.undecipherableTexts;
    record->idx = SafeToLong(fields[1]);
    record->folder_idx = SafeToLong(fields[2]);
    record->sitename = texts.Next(failures);
    record->url = texts.Next(failures);
    record->keyword = texts.Next(failures);
    record->loginid = texts.Next(failures);
    record->loginpwd = texts.Next(failures);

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

    // Deciphering is nearly all the work of a large list, and every text is
    // independent: gather them first, decipher them on all cores, then build
    // the tree in list order from the results.
    std::vector<std::string_view> fields;
    std::vector<std::string_view> cipherTexts;
    cipherTexts.reserve(lines.size() * (foldersOnly ? 1 : kSiteTextFields));
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        SplitInto(lines[i], ',', fields);
        const LineKind kind = KindOf(fields);
        if (kind == LineKind::Folder) {
            cipherTexts.push_back(fields[3]);
        } else if (kind == LineKind::Site && !foldersOnly) {
            cipherTexts.insert(cipherTexts.end(), fields.begin() + 3,
                               fields.begin() + 3 + kSiteTextFields);
        }
    }
    DecipheredStream texts(DecryptListTexts(cipherTexts));

    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        SplitInto(lines[i], ',', fields);
        switch (KindOf(fields)) {
            case LineKind::Folder:
                AddFolder(fields, texts, list);
                break;
            case LineKind::Site:
                if (!foldersOnly)
                    AddSite(fields, texts, list);
                break;
            case LineKind::Other:
                ++list.skippedLines;
                break;
        }
    }
    return list;
}

FavoriteListWriter::FavoriteListWriter(std::size_t expectedBytes) {
    out_.reserve(expectedBytes + kListStart.size() + kListEnd.size() + 1);
    out_ += kListStart;
    out_ += '\n';
}

void FavoriteListWriter::AddFolder(std::int64_t idx, std::int64_t parent, std::string_view name,
                                   bool expanded) {
    out_ += kFolderLineTag;
    out_ += ',';
    out_ += std::to_string(idx);
    out_ += ',';
    out_ += std::to_string(parent);
    out_ += ',';
    out_ += name;
    out_ += ',';
    out_ += expanded ? kExpandedFlag : kCollapsedFlag;
    out_ += '\n';
}

void FavoriteListWriter::AddSite(std::int64_t idx, std::int64_t folder, const SiteLineTexts& t) {
    out_ += kSiteLineTag;
    out_ += ',';
    out_ += std::to_string(idx);
    out_ += ',';
    out_ += std::to_string(folder);
    for (const std::string_view text : {t.name, t.url, t.keyword, t.loginId, t.loginPwd}) {
        out_ += ',';
        out_ += text;
    }
    out_ += '\n';
}

std::string FavoriteListWriter::Finish() && {
    out_ += kListEnd;
    return std::move(out_);
}

}  // namespace fav
