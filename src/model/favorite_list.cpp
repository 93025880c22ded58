/*
 * Parses a whole favorite_list answer by feeding it to one reader in a single piece, and builds
 * such answers line by line. The writer appends comma-separated lines to one string in the order
 * they are called: the start frame, an optional REV line, the folder and site lines, then the end
 * frame on Finish, which moves the text out.
 */
#include "model/favorite_list.h"

#include <string>

#include "model/favorite_list_reader.h"
#include "service/operations.h"
#include "service/session_state.h"

namespace fav {

FavoriteList ParseFavoriteList(std::string_view answer, bool foldersOnly) {
    // The key is taken from the session here, so the reader's worker threads never read the
    // session themselves.
    FavoriteListReader reader(foldersOnly, Session().SessionCipherKey);
    reader.Feed(answer);
    return reader.Finish();
}

FavoriteListWriter::FavoriteListWriter(std::size_t expectedBytes) {
    // The extra room covers both frame words and the line feed after "START".
    out_.reserve(expectedBytes + kListStart.size() + kListEnd.size() + 1);
    out_ += kListStart;
    out_ += '\n';
}

FavoriteListWriter::FavoriteListWriter(std::size_t expectedBytes, std::int64_t contentRevision)
    : FavoriteListWriter(expectedBytes + 24) {
    revisions_ = true;
    out_ += kRevisionLineTag;
    out_ += ',';
    out_ += std::to_string(contentRevision);
    out_ += '\n';
}

void FavoriteListWriter::EndLine(std::int64_t revision) {
    // A writer without revisions drops the argument, so AddFolder(3, 0, "abc", true, 7) writes
    // "FOLDER,3,0,abc,Y" in a plain list and "FOLDER,3,0,abc,Y,7" in a list with revisions.
    if (revisions_) {
        out_ += ',';
        out_ += std::to_string(revision);
    }
    out_ += '\n';
}

void FavoriteListWriter::AddFolder(std::int64_t idx, std::int64_t parent, std::string_view name,
                                   bool expanded, std::int64_t revision) {
    out_ += kFolderLineTag;
    out_ += ',';
    out_ += std::to_string(idx);
    out_ += ',';
    out_ += std::to_string(parent);
    out_ += ',';
    out_ += name;
    out_ += ',';
    out_ += expanded ? kExpandedFlag : kCollapsedFlag;
    EndLine(revision);
}

void FavoriteListWriter::AddSite(std::int64_t idx, std::int64_t folder, const SiteLineTexts& t,
                                 std::int64_t revision) {
    out_ += kSiteLineTag;
    out_ += ',';
    out_ += std::to_string(idx);
    out_ += ',';
    out_ += std::to_string(folder);
    for (const std::string_view text : {t.name, t.url, t.keyword, t.loginId, t.loginPwd}) {
        out_ += ',';
        out_ += text;
    }
    EndLine(revision);
}

std::string FavoriteListWriter::Finish() && {
    // Nothing, not even a line feed, follows the end word.
    out_ += kListEnd;
    return std::move(out_);
}

}  // namespace fav
