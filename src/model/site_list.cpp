/*
 * Holds the session's site list in a function-local static, so every caller shares one pointer.
 */
#include "model/site_list.h"

namespace fav {

std::shared_ptr<SiteInfos>& SiteList() {
    static std::shared_ptr<SiteInfos> sites;
    return sites;
}

}  // namespace fav
