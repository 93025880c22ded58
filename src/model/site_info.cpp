#include "model/site_info.h"

#include "model/url_host.h"

namespace fav {

std::string siteinfo::domain() const {
    return UrlHost(url);
}

}  // namespace fav
