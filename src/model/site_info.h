#pragma once

#include <cstdint>
#include <string>

namespace fav {

// One site of the shown category, every text already deciphered. The login
// is wiped when the record goes, wherever the last copy ends (a replaced
// list, a paste, a closed editor).
struct siteinfo {
    siteinfo() = default;
    siteinfo(const siteinfo&) = default;
    siteinfo(siteinfo&&) = default;
    siteinfo& operator=(const siteinfo&) = default;
    siteinfo& operator=(siteinfo&&) = default;
    ~siteinfo();

    // Overwrites the login id and password (at a logout, for the records
    // something may still hold).
    void WipeLogin();

    std::string loginpwd;
    std::string keyword;
    std::string loginid;
    std::string url;
    std::int32_t idx = 0;  // the site's index on the server
    std::string sitename;
    std::int32_t folder_idx = 0;  // 0 for the root
    // The service's revision of the site as this PC last saw it; 0 from a
    // service that does not tell revisions.
    std::int64_t revision = 0;

    // Derived from url on every read, never stored, so it cannot go stale
    // when url changes.
    std::string domain() const;
};

}  // namespace fav
