#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/operations.h"

namespace fav {

class ServiceClient;

// The encrypted site texts of one add or edit, each EncryptText(...) or "".
struct SiteCipherTexts {
    std::string name, url, keyword, loginId, loginPwd;
};

// The wrappers never throw and show nothing: any failure, a refused answer
// or an error inside (encoding, cipher) gives 0 or false.

// New category index, or 0. Takes the first free name of name, "name (2)", …
std::int32_t AddCategoryNamed(const ServiceClient& service, const std::string& name);
// New folder index, or 0; on success `name` becomes the name actually stored.
std::int32_t AddFolderNamed(const ServiceClient& service, std::int32_t category,
                            std::int32_t parent, std::string& name);
std::int32_t AddSite(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                     const SiteCipherTexts& texts);
bool EditSite(const ServiceClient& service, std::int32_t siteIdx, std::int32_t category,
              std::int32_t parent, const SiteCipherTexts& texts);
bool SetPosition(const ServiceClient& service, std::int32_t category, std::int32_t idx,
                 std::int32_t position);

// The candidate names of the free-name search: name, "name (2)", … "name (99)".
inline constexpr int kFreeNameAttempts = 99;
std::string FreeNameCandidate(const std::string& name, int attempt);

}  // namespace fav
