#include "model/session_secrets.h"

#include "model/offline_copy.h"
#include "model/site_list.h"
#include "service/http_get.h"

namespace fav {

void ForgetSessionSecrets() {
    if (SiteList())
        SiteList()->WipeLogins();
    SiteList().reset();
    // The copy's key and lists are wiped as the keeper goes; a write under
    // way ends first, so the copy on the disk stays whole.
    SessionOfflineCopy().reset();
    CloseIdleConnections();
}

}  // namespace fav
