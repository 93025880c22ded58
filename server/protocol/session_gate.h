#pragma once

#include <string>
#include <string_view>

#include "server/accounts/session_store.h"
#include "server/protocol/request_check.h"
#include "server/protocol/service.h"

namespace fav::server {

// True when a request of `op` for `user` may go on: the script needs no
// session, the service runs without sessions (`sessions` null), or `token`
// names a live session of the id.
bool SessionGateAdmits(SessionStore* sessions, Op op, std::string_view token,
                       const std::string& user);

Answer NoSession();

}  // namespace fav::server
