#include "model/favorite_list.h"

#include <string>

#include "model/favorite_list_reader.h"
#include "service/operations.h"
#include "service/session_state.h"

namespace fav {

FavoriteList ParseFavoriteList(std::string_view answer, bool foldersOnly) {
    FavoriteListReader reader(foldersOnly, Session().SessionCipherKey);
    reader.Feed(answer);
    return reader.Finish();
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
