#pragma once

#include <string_view>

namespace fav {

// True for the addresses the import keeps: http, https, ftp and file.
bool IsImportableUrl(std::string_view url);

}  // namespace fav
