#pragma once

#include <cstdint>
#include <string>

#include "service/account_limits.h"
#include "service/service_client.h"

namespace fav {

// rename_category with the new name enciphered; true on "OK". Never throws.
bool RenameCategory(const ServiceClient& service, std::int32_t category, const std::string& name);
// favorite_remove_category; true on "OK". Never throws.
bool RemoveCategory(const ServiceClient& service, std::int32_t category);

}  // namespace fav
