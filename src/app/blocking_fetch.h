#pragma once

#include <string>

#include "service/http_get.h"

namespace fav {

// HttpGet for a request the user waits for. The request runs on a worker
// thread while this thread keeps painting, so the window shows its progress
// label instead of freezing; the user's mouse and key input is dropped until
// the answer is in, so no second request can start meanwhile.
//
// Timers and posted events of the program keep running during the wait; code
// started from them must not assume the window is idle.
std::string FetchWhilePainting(const std::string& url, const HttpOptions& options = {});

}  // namespace fav
