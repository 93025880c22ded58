#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include "service/cancel_token.h"

class QWidget;

namespace fav {

// What a job on a transfer thread is handed: the token its starter may set,
// and two ways back to the window's thread.
struct JobControl {
    const CancelToken& cancel;
    ProgressReport progress;  // done of total steps, shown by the window
    // Runs `task` on the window's thread, after what was handed before it,
    // unless the request is over by then (cancelled, abandoned).
    std::function<void(std::function<void()> task)> toWindow;
    // True once the request is over without this job: abandoned with its
    // window (the session ended) or timed out. A job then sends nothing
    // more, not even what a user's cancel still lets it finish.
    std::function<bool()> abandoned;
};

// How a cancel ends a request.
enum class CancelMode {
    // The request ends at once as cancelled; what its job still delivers is
    // dropped. For a request whose result means nothing once given up.
    Abandon,
    // The job is told and ends on its own; its result (what was stored so
    // far) ends the request. For jobs of many requests that sum up.
    Cooperative,
};

struct RequestOptions {
    // The longest the whole request may take, beside the transport's stall
    // limit: an answer that trickles in slower than any user waits for ends
    // as if there was no connection. A cooperative job counts from its last
    // progress, so a long import is not cut while it moves.
    std::chrono::milliseconds totalCap{90'000};
    // While the request runs the user's input to the program's windows is
    // held, as a change must reach the service before the tree shows it and
    // no second command may start meanwhile. Escape, a control marked with
    // LetAbandonRequest and the windows' close still reach the program.
    bool holdsInput = true;
    CancelMode cancelMode = CancelMode::Abandon;
    // A cancelled request resumes its command with no result (a default
    // one) instead of ending it: for a command that must still say how it
    // ended, such as the start-up. The context's going still ends it.
    bool resumesOnCancel = false;
};

// One request, or a job of several, for a window: started from the window's
// thread, run on a transfer thread, answered on the window's thread by
// `finished`. It belongs to its context object and goes with it: a request
// whose context goes is abandoned and its late answer dropped. A finished
// request deletes itself.
class Request final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Request)

public:
    using Job = std::function<void(const JobControl& control)>;
    enum class Outcome { Running, Done, Cancelled, TimedOut };
    // How the request ended, for a command that awaits it only afterwards:
    // kept past the request object, which deletes itself once finished.
    struct Ending {
        bool over = false;
        bool resumes = false;  // with a result (done, timed out), or gone without one
    };

    Request(QObject* context, Job job, RequestOptions options = {});
    ~Request() override;

    // The user's cancel, as the options say.
    void Cancel();
    // Ends the request now whatever its mode: its window is going.
    void Abandon();
    bool CancelRequested() const;
    Outcome outcome() const { return outcome_; }

    // Hands a running request over to `context`, as if started there: it
    // goes with that context from now on, counts among its window's
    // requests, and holds the user's input when `holdsInput`. For what one
    // form starts and the next window waits for.
    void MoveTo(QObject* context, bool holdsInput);

    // For the coroutine that waits on this request: `resume` runs when the
    // request ends with a result (done or timed out), `abandon` when it ends
    // without one (cancelled or abandoned).
    void SetWaiter(std::function<void()> resume, std::function<void()> abandon);
    std::shared_ptr<const Ending> EndingRecord() const { return ending_; }

signals:
    void progress(int done, int total);
    void finished();

private:
    struct Shared;
    void HoldInput();
    void JobEnded();
    void End(Outcome outcome);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Ending> ending_ = std::make_shared<Ending>();
    RequestOptions options_;
    Outcome outcome_ = Outcome::Running;
    std::function<void()> resume_;
    std::function<void()> abandon_;
    std::unique_ptr<QObject> inputHold_;
    QObject* capTimer_ = nullptr;
};

// The requests of one window: the busy state its window shows and the
// cancel of everything the window waits for. A child of the window; every
// request whose context is the window or lies below it is counted.
class RequestTracker final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestTracker)

public:
    explicit RequestTracker(QObject* window);

    // The tracker of `context`'s window, or null.
    static RequestTracker* Of(QObject* context);

    void Add(Request* request);
    bool Busy() const { return running_ > 0; }
    // The user's cancel of every request of the window.
    void CancelAll();
    // The window goes: every request ends now, no answer is taken.
    void AbandonAll();

signals:
    void BusyChanged(bool busy);
    // A job of the window reports how far it got.
    void Progress(int done, int total);
    // No request of the window runs any more.
    void Idle();

private:
    void Ended();

    int running_ = 0;
    std::vector<QPointer<Request>> requests_;
};

// Marks `control` as the way out of the requests its form waits for: while
// a request holds input, a click on it, and Escape in its window, still
// reach the form, and the requests under way are cancelled. What giving up
// means beyond that is the form's own handler's business (the login form
// closes, the splash ends the program).
void LetAbandonRequest(QWidget* control);

// Lets clicks on `control` through while a request holds input, without
// cancelling anything: the window's own close and minimise, so the program
// can always be closed. What the close does to the requests is the window's
// business (a real unload abandons them).
void LetThroughHeldInput(QWidget* control);

// Lets a press within `border` pixels of `window`'s edges through while a
// request holds input, and the drag it starts: the window stays resizable.
void LetResizeThroughHeldInput(QWidget* window, int border);

}  // namespace fav
