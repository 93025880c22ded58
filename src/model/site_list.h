#pragma once

#include <memory>

#include "model/site_infos.h"

namespace fav {

// The session's SiteList: the sites of the category the main window shows.
// Null until the first successful load of the main tree; the main window's
// real unload resets it.
std::shared_ptr<SiteInfos>& SiteList();

}  // namespace fav
