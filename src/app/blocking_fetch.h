#pragma once

#include <string>

namespace fav {

// HttpGet for a request the user waits for. The request runs on a worker
// thread while this thread keeps painting, so the window shows its progress
// label instead of freezing; the user's mouse and key input is dropped until
// the answer is in, so no second request can start meanwhile. An answer that
// comes within a few milliseconds is taken without a turn of the event loop
// or the busy cursor, so quick edits cost no more than their round trip.
//
// Timers and posted events of the program keep running during the wait; code
// started from them must not assume the window is idle.
std::string FetchWhilePainting(const std::string& url);

}  // namespace fav
