#pragma once

#include <cstdint>
#include <string>

#include "service/service_client.h"

namespace fav {

// A user keeps at most this many categories, and always at least one.
inline constexpr int kMaxCategories = 10;

// rename_category with the new name enciphered; true on "OK". Never throws.
bool RenameCategory(const ServiceClient& service, std::int32_t category, const std::string& name);
// favorite_remove_category; true on "OK". Never throws.
bool RemoveCategory(const ServiceClient& service, std::int32_t category);

}  // namespace fav
