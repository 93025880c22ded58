#pragma once

#include <string_view>

namespace fav::server {

// The client asks for the banner with two slashes (base + "/banner.vkp");
// any run of leading slashes names the same file.
std::string_view WithoutLeadingSlashes(std::string_view path);

}  // namespace fav::server
