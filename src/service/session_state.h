#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// The session globals: one program-wide instance, read by every subsystem.
// SiteList, the sites of the shown category, lives with the model.
struct SessionState {
    std::string AppVersion;        // "major.minor.patch" of this build
    std::string CurrentUserId;     // trimmed, lower-cased id of the logged-in user
    bool IsLoggedIn = false;       // set by the login form on "OK"
    std::string SessionCipherKey;  // DeriveSessionKey(CurrentUserId), 16 characters or ""
    std::vector<std::string> PwdPatterns;
    std::vector<std::string> IdPatterns;
    std::vector<std::string> LoginPatterns;
    // The index of the site the site editor saved last; 0 until then. Kept
    // for the whole run, so a cancelled editor selects that site again.
    std::int32_t LastSavedSiteIdx = 0;
};

SessionState& Session();

// This build's version as "major.minor.patch".
std::string BuildAppVersion();

// FAVORITE_SERVICE_URL, always ending in "/"; http://127.0.0.1:8480/ when unset.
std::string ServiceBaseUrl();

// Splits an answer at every line feed, keeping every piece in order, empty ones
// included; a carriage return before a line feed stays in its piece. An empty
// answer gives an empty list.
std::vector<std::string> SplitAtLineFeeds(std::string_view answer);

}  // namespace fav
