#include "model/category_edit.h"

#include <exception>

#include "service/cipher.h"

namespace fav {

bool RenameCategory(const ServiceClient& service, std::int32_t category, const std::string& name) {
    try {
        return service.Call(Op::RenameCategory, {std::to_string(category), EncryptText(name)}) ==
               kAnswerOk;
    } catch (const std::exception&) {
        return false;  // the caller reports the failure in its own words
    }
}

bool RemoveCategory(const ServiceClient& service, std::int32_t category) {
    try {
        return service.Call(Op::RemoveCategory, {std::to_string(category)}) == kAnswerOk;
    } catch (const std::exception&) {
        return false;  // the caller reports the failure in its own words
    }
}

ChangeAnswer RenameCategoryOn(const ServiceClient& service, std::int32_t category,
                              const std::string& name, std::optional<std::int64_t> base) {
    try {
        return service.CallChange(Op::RenameCategory, {std::to_string(category), EncryptText(name)},
                                  base);
    } catch (const std::exception&) {
        return {};  // the caller reports the failure in its own words
    }
}

ChangeAnswer RemoveCategoryOn(const ServiceClient& service, std::int32_t category,
                              std::optional<std::int64_t> base) {
    try {
        return service.CallChange(Op::RemoveCategory, {std::to_string(category)}, base);
    } catch (const std::exception&) {
        return {};  // the caller reports the failure in its own words
    }
}

}  // namespace fav
