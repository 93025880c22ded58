#include "model/session_secrets.h"

#include "model/site_list.h"
#include "service/http_get.h"

namespace fav {

void ForgetSessionSecrets() {
    if (SiteList())
        SiteList()->WipeLogins();
    SiteList().reset();
    CloseIdleConnections();
}

}  // namespace fav
