#pragma once

#include <string>

class QWidget;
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

// Marks `control` as the way out of a request its form waits for: while a
// painting fetch runs, a click on it, and Escape in its window, still reach
// the form, and the request under way is abandoned: the fetch returns "" at
// once and its late answer is dropped. What giving up means is the form's own
// handler's business (the login form closes, the splash ends the program);
// the form tells an abandoned request from a lost connection itself.
void LetAbandonRequest(QWidget* control);

}  // namespace fav
