#pragma once

#include <cstdint>

#include "app/request_task.h"
#include "model/site_info.h"

namespace fav {

struct MainWindowParts;

// Stores the password of `opened` (its plain text, just opened from the
// unbound form) sealed in the form bound to its host and the session's user,
// in category `category`; the shown list's record follows once the service
// has it. Nothing happens without a key that may seal; a failure leaves the
// old form, which still opens, and is only logged: the user asked for a
// login, not for this.
Task<void> StoreInBoundForm(MainWindowParts main, std::int32_t category, siteinfo opened);

}  // namespace fav
