/*
 * Serves the data folder's files: the pattern lists named by get_lists, and version.dat cut to one
 * trimmed line. ServeFile reads any file whole in binary, and answers 404 with an empty body when
 * the file cannot be opened. IsStaticFile strips leading slashes first, so a path sent with extra
 * slashes still matches the version and banner names.
 */
#include "server/protocol/static_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "server/protocol/answers.h"
#include "server/protocol/service.h"
#include "service/code_page.h"

namespace fav::server {

std::string_view WithoutLeadingSlashes(std::string_view path) {
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return path;
}

bool FavoriteService::IsStaticFile(std::string_view path) {
    path = WithoutLeadingSlashes(path);
    return path == kVersionFile || path == kBannerFile;
}

Answer FavoriteService::GetLists(const CheckedRequest& r) {
    const std::string& assort = r.Text("assort");
    // The name must be one of kPatternLists; any other value, one holding a path included, is
    // refused before a file name is built from it.
    if (std::find(kPatternLists.begin(), kPatternLists.end(), assort) == kPatternLists.end())
        return Error(404, "unknown list");
    return ServeFile(config_.dataDir / (assort + kPatternFileSuffix), "text/plain");
}

Answer FavoriteService::ServeFile(const std::filesystem::path& file, const char* contentType) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Text(404, "", "missing data file " + file.filename().string());
    std::ostringstream content;
    content << in.rdbuf();
    Answer answer;
    answer.body = content.str();
    answer.contentType = contentType;
    // The note gives only the size, never the content, e.g. "512 bytes".
    answer.note = std::to_string(answer.body.size()) + " bytes";
    return answer;
}

Answer FavoriteService::ServeVersion() {
    Answer answer = ServeFile(config_.dataDir / kVersionFile, "text/plain");
    if (answer.status != 200)
        return answer;  // empty: the client skips the update
    // The client compares the text exactly, trimming only blanks: a line end
    // left by an editor would send every client to the updater.
    std::string& v = answer.body;
    // Everything from the first CR or LF on is dropped, so "1.2\r\n" becomes "1.2" before the
    // blanks are trimmed.
    const std::size_t end = v.find_first_of("\r\n");
    if (end != std::string::npos)
        v.erase(end);
    v = std::string(TrimBlanks(v));
    answer.note = v;
    return answer;
}

}  // namespace fav::server
