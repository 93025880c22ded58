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
    return AddFolderTold(service, category, parent, name).idx;
}

AddedItem AddFolderTold(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                        std::string& name) {
    AddedItem added;
    try {
        const std::string cipher = FindFreeName(name, [&](const std::string& candidate) {
            return service.Call(Op::FavoriteCheckExist, {Num(category), Num(parent), candidate}) ==
                   kAnswerExist;
        });
        ChangeAnswer answer = service.CallChange(
            Op::FavoriteFolderAdd, {Num(category), Num(parent), cipher}, std::nullopt);
        if (!IsOkAnswer(answer.text)) {
            added.refusal = std::move(answer.text);
            return added;
        }
        added.idx = IndexFromOkAnswer(answer.text);
        added.revision = answer.revision;
        name = DecryptText(cipher);
    } catch (const std::exception&) {
        added = AddedItem{};  // the caller reports the failure in its own words
    }
    return added;
}

std::int32_t AddSite(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                     const SiteCipherTexts& t) {
    return AddSiteTold(service, category, parent, t).idx;
}

AddedItem AddSiteTold(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                      const SiteCipherTexts& t) {
    AddedItem added;
    try {
        ChangeAnswer answer = service.CallChange(
            Op::FavoriteSiteAdd,
            {Num(category), Num(parent), t.name, t.url, t.keyword, t.loginId, t.loginPwd},
            std::nullopt);
        if (!IsOkAnswer(answer.text)) {
            added.refusal = std::move(answer.text);
            return added;
        }
        added.idx = IndexFromOkAnswer(answer.text);
        added.revision = answer.revision;
    } catch (const std::exception&) {
        added = AddedItem{};  // the caller reports the failure in its own words
    }
    return added;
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

ChangeAnswer PlaceItem(const ServiceClient& service, std::int32_t category, std::int32_t idx,
                       std::int32_t position, std::optional<std::int64_t> base) {
    try {
        return service.CallChange(Op::FavoriteSetPos, {Num(category), Num(idx), Num(position)},
                                  base);
    } catch (const std::exception&) {
        return {};  // the caller reports the failure in its own words
    }
}

}  // namespace fav
