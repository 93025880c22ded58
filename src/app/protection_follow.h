#pragma once

#include "app/request_task.h"
#include "model/protection_trailer.h"

class QWidget;

namespace fav {

struct AppContext;

// Takes what the service says of the account's protection (read with the
// category list). Protection turned on, or its key changed, by another
// computer during this session: the current protection password is asked at
// once, checked against the service's check, and seals from then on; until
// it is known no password is stored, neither plain nor under the old key.
// At the session's first reading only the state is taken: the password is
// asked when a protected password is first needed.
Task<void> FollowServiceProtection(QWidget* window, AppContext& context, AccountProtection state);

}  // namespace fav
