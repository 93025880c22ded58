#pragma once

#include <string>

#include "app/request.h"  // LetAbandonRequest, which marks the way out of either wait
#include "service/http_get.h"

namespace fav {

// HttpGet for a request the user waits for. The request runs on a worker
// thread while this thread keeps painting, so the window shows its progress
// label instead of freezing; the user's mouse and key input is dropped until
// the answer is in, so no second request can start meanwhile. The one
// exception is a control marked with LetAbandonRequest. An answer that comes
// within a few milliseconds is taken without a turn of the event loop or the
// busy cursor, so quick edits cost no more than their round trip.
//
// Timers and posted events of the program keep running during the wait; code
// started from them must not assume the window is idle.
std::string FetchWhilePainting(const std::string& url, const HttpOptions& options = {});

// HttpGetStreamed kept as FetchWhilePainting keeps its request: `sink` is
// called on the worker thread while this one paints. An abandoned request
// gives NoConnection at once, and `sink` is not called after that.
StreamOutcome StreamWhilePainting(const std::string& url, const AnswerSink& sink,
                                  const HttpOptions& options = {});

}  // namespace fav
