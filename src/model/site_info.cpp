/*
 * Wipes a record's login texts when it is destroyed and derives its domain from the url on each
 * call.
 */
#include "model/site_info.h"

#include "model/url_host.h"
#include "service/wipe_text.h"

namespace fav {

siteinfo::~siteinfo() {
    WipeLogin();
}

void siteinfo::WipeLogin() {
    WipeText(loginid);
    WipeText(loginpwd);
}

std::string siteinfo::domain() const {
    return UrlHost(url);
}

}  // namespace fav
