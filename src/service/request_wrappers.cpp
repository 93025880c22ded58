#include "service/request_wrappers.h"

#include <exception>

#include "service/cipher.h"
#include "service/service_client.h"

namespace fav {
namespace {

std::string Num(std::int32_t value) {
    return std::to_string(value);
}

// Returns the cipher text of the first candidate the service does not report
// as taken (or of the 99th when all are).
template <typename IsTaken>
std::string FindFreeName(const std::string& name, IsTaken isTaken) {
    std::string cipher;
    for (int attempt = 1; attempt <= kFreeNameAttempts; ++attempt) {
        cipher = EncryptText(FreeNameCandidate(name, attempt));
        if (!isTaken(cipher))
            break;
    }
    return cipher;
}

}  // namespace

std::string FreeNameCandidate(const std::string& name, int attempt) {
    return attempt == 1 ? name : name + " (" + std::to_string(attempt) + ")";
}

std::int32_t AddCategoryNamed(const ServiceClient& service, const std::string& name) {
    try {
        const std::string cipher = FindFreeName(name, [&](const std::string& candidate) {
            return service.Call(Op::CheckCategoryExist, {candidate}) == kAnswerExist;
        });
        const std::string answer = service.Call(Op::AddCategory, {cipher});
        return IsOkAnswer(answer) ? IndexFromOkAnswer(answer) : 0;
    } catch (const std::exception&) {
        return 0;  // the caller reports the failure in its own words
    }
}

std::int32_t AddFolderNamed(const ServiceClient& service, std::int32_t category,
                            std::int32_t parent, std::string& name) {
    try {
        const std::string cipher = FindFreeName(name, [&](const std::string& candidate) {
            return service.Call(Op::FavoriteCheckExist, {Num(category), Num(parent), candidate}) ==
                   kAnswerExist;
        });
        const std::string answer =
            service.Call(Op::FavoriteFolderAdd, {Num(category), Num(parent), cipher});
        if (!IsOkAnswer(answer))
            return 0;
        const std::int32_t index = IndexFromOkAnswer(answer);
        name = DecryptText(cipher);
        return index;
    } catch (const std::exception&) {
        return 0;  // the caller reports the failure in its own words
    }
}

std::int32_t AddSite(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                     const SiteCipherTexts& t) {
    try {
        const std::string answer = service.Call(
            Op::FavoriteSiteAdd,
            {Num(category), Num(parent), t.name, t.url, t.keyword, t.loginId, t.loginPwd});
        return IsOkAnswer(answer) ? IndexFromOkAnswer(answer) : 0;
    } catch (const std::exception&) {
        return 0;  // the caller reports the failure in its own words
    }
}

bool EditSite(const ServiceClient& service, std::int32_t siteIdx, std::int32_t category,
              std::int32_t parent, const SiteCipherTexts& t) {
    try {
        // The site index travels before the id, as the catalogue lists it.
        return service.Call(Op::FavoriteSiteEdit, {Num(siteIdx), Num(category), Num(parent), t.name,
                                                   t.url, t.keyword, t.loginId, t.loginPwd}) ==
               kAnswerOk;
    } catch (const std::exception&) {
        return false;  // the caller reports the failure in its own words
    }
}

bool SetPosition(const ServiceClient& service, std::int32_t category, std::int32_t idx,
                 std::int32_t position) {
    try {
        return service.Call(Op::FavoriteSetPos, {Num(category), Num(idx), Num(position)}) ==
               kAnswerOk;
    } catch (const std::exception&) {
        return false;  // the caller reports the failure in its own words
    }
}

}  // namespace fav
