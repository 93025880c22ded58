/*
 * Gives the one program-wide SessionState, built on first use by a function-local static, plus
 * helpers for the version text, the service base URL and splitting answers into lines.
 */
#include "service/session_state.h"

#include <cstdlib>

#include "favorite_version.h"

namespace fav {

SessionState& Session() {
    static SessionState state;
    return state;
}

std::string BuildAppVersion() {
    return std::to_string(build::kVersionMajor) + "." + std::to_string(build::kVersionMinor) + "." +
           std::to_string(build::kVersionPatch);
}

std::string ServiceBaseUrl() {
    const char* fromEnv = std::getenv("FAVORITE_SERVICE_URL");
    std::string base =
        (fromEnv != nullptr && *fromEnv != '\0') ? fromEnv : "http://127.0.0.1:8480/";
    // An empty variable falls back to the default, so base is never empty and back() is valid.
    if (base.back() != '/')
        base.push_back('/');
    return base;
}

std::vector<std::string> SplitAtLineFeeds(std::string_view answer) {
    std::vector<std::string> pieces;
    if (answer.empty())
        return pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = answer.find('\n', start);
        // A trailing line feed leaves start at the end, so "a\nb\n" gives "a", "b" and "".
        if (lf == std::string_view::npos) {
            pieces.emplace_back(answer.substr(start));
            break;
        }
        pieces.emplace_back(answer.substr(start, lf - start));
        start = lf + 1;
    }
    return pieces;
}

}  // namespace fav
