#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/account_limits.h"
#include "service/service_client.h"

namespace fav {

// rename_category with the new name enciphered; true on "OK". Never throws.
bool RenameCategory(const ServiceClient& service, std::int32_t category, const std::string& name);
// favorite_remove_category; true on "OK". Never throws.
bool RemoveCategory(const ServiceClient& service, std::int32_t category);

// The same, naming the revision the change is based on when it is known (the
// category's name revision for a rename, its content revision for a
// removal), and giving the service's answer as it came: a refusal caused by
// another PC is told apart by its words. Never throws.
ChangeAnswer RenameCategoryOn(const ServiceClient& service, std::int32_t category,
                              const std::string& name, std::optional<std::int64_t> base);
ChangeAnswer RemoveCategoryOn(const ServiceClient& service, std::int32_t category,
                              std::optional<std::int64_t> base);

}  // namespace fav
