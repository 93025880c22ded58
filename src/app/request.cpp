#include "app/request.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/busy_cursor.h"

namespace fav {
namespace {

constexpr const char* kAbandonsRequest = "favAbandonsRequest";
constexpr const char* kPassesHold = "favPassesHold";
constexpr const char* kResizeBorder = "favResizeBorder";

bool PassesHold(const QObject* object) {
    return object->isWidgetType() && object->property(kPassesHold).toBool();
}

// A press within the border of a window that is resized from its edges.
bool AtResizeBorder(const QObject* watched, const QMouseEvent& mouse) {
    if (!watched->isWidgetType())
        return false;
    const QWidget* window = static_cast<const QWidget*>(watched)->window();
    const int border = window->property(kResizeBorder).toInt();
    if (border <= 0)
        return false;
    const QPoint at = window->mapFromGlobal(mouse.globalPosition().toPoint());
    return window->rect().contains(at) &&
           !window->rect().adjusted(border, border, -border, -border).contains(at);
}

// The notification area's icon: a click on it shows or hides the window and
// opens its menu, which is no second command.
bool IsTrayIcon(const QObject* object) {
    return object->inherits("QSystemTrayIconSys");
}

bool AbandonsRequest(const QObject* object) {
    return object->isWidgetType() && object->property(kAbandonsRequest).toBool();
}

// The widget an event is for; a native window stands for its form.
const QWidget* WidgetOf(const QObject* object) {
    if (object->isWidgetType())
        return static_cast<const QWidget*>(object);
    if (object->isWindowType()) {
        for (const QWidget* form : QApplication::topLevelWidgets()) {
            if (form->windowHandle() == object)
                return form;
        }
    }
    return nullptr;
}

bool WindowCanAbandon(const QObject* object) {
    const QWidget* widget = WidgetOf(object);
    if (widget == nullptr)
        return false;
    const auto controls = widget->window()->findChildren<QWidget*>();
    return std::any_of(controls.begin(), controls.end(), [](const QWidget* w) {
        return AbandonsRequest(w) && w->isEnabled() && w->isVisible();
    });
}

// Holds the user's input while a request runs and shows the busy cursor;
// input for a control that abandons the request goes through and calls
// `cancel`. The windows' close is never held, so closing the program works
// during any transfer.
class InputHold final : public QObject {
public:
    explicit InputHold(std::function<void()> cancel) : cancel_(std::move(cancel)) {
        qApp->installEventFilter(this);
        ShowBusyCursor(Qt::WaitCursor);
    }
    ~InputHold() override {
        HideBusyCursor();
        qApp->removeEventFilter(this);
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                // The window hands the press on to the widget under the
                // mouse, where it is judged.
                if (watched->isWindowType() || PassesHold(watched) || IsTrayIcon(watched))
                    return false;
                // A resize from the window's edge, and the drag it starts up
                // to its release wherever that is.
                if (event->type() == QEvent::MouseButtonPress &&
                    AtResizeBorder(watched, *static_cast<QMouseEvent*>(event))) {
                    resizing_ = true;
                    return false;
                }
                if (resizing_) {
                    if (event->type() == QEvent::MouseButtonRelease)
                        resizing_ = false;
                    return false;
                }
                if (!AbandonsRequest(watched))
                    return true;
                if (event->type() == QEvent::MouseButtonRelease) {
                    const auto* mouse = static_cast<QMouseEvent*>(event);
                    const auto* control = static_cast<QWidget*>(watched);
                    if (mouse->button() == Qt::LeftButton &&
                        control->rect().contains(mouse->position().toPoint()))
                        Later(cancel_);  // the click itself is still delivered
                }
                return false;
            case QEvent::KeyPress:
                if (watched->isWindowType())
                    return false;
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                    WindowCanAbandon(watched)) {
                    Later(cancel_);
                    return false;
                }
                return true;
            case QEvent::KeyRelease:
                return !watched->isWindowType();
            case QEvent::Wheel:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::ContextMenu:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
                return true;
            default:
                return false;
        }
    }

private:
    // The cancel ends this hold; it runs after the event that asked for it,
    // outside this filter.
    void Later(const std::function<void()>& cancel) { QTimer::singleShot(0, qApp, cancel); }

    std::function<void()> cancel_;
    bool resizing_ = false;
};

// Threads kept for the transfers: starting a thread for every request cost
// more than a request to a nearby server. Never destroyed, so that a
// transfer still running when the program ends does not hold up its exit.
QThreadPool& TransferThreads() {
    static QThreadPool* const threads = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(4);
        return pool;
    }();
    return *threads;
}

}  // namespace

// What the transfer thread and the request share; the thread may outlive
// the request (a cancelled or abandoned one), so it owns its half.
struct Request::Shared {
    std::mutex mutex;
    Request* owner = nullptr;  // null once nobody takes the job's news
    CancelToken cancel;
};

Request::Request(QObject* context, Job job, RequestOptions options)
    : QObject(context), shared_(std::make_shared<Shared>()), options_(options) {
    shared_->owner = this;
    if (RequestTracker* tracker = RequestTracker::Of(context))
        tracker->Add(this);
    if (options_.holdsInput)
        HoldInput();
    auto* cap = new QTimer(this);
    cap->setSingleShot(true);
    cap->setInterval(options_.totalCap);
    connect(cap, &QTimer::timeout, this, [this] { End(Outcome::TimedOut); });
    if (options_.cancelMode == CancelMode::Cooperative)
        connect(this, &Request::progress, cap, qOverload<>(&QTimer::start));
    cap->start();
    capTimer_ = cap;

    const std::shared_ptr<Shared> shared = shared_;
    // Hands a task to the window's thread while the request still takes news.
    auto toWindow = [shared](std::function<void()> task) {
        const std::lock_guard lock(shared->mutex);
        if (Request* owner = shared->owner)
            QMetaObject::invokeMethod(owner, std::move(task), Qt::QueuedConnection);
    };
    auto work = [shared, toWindow, job = std::move(job)] {
        const JobControl control{shared->cancel,
                                 [toWindow, shared](int done, int total) {
                                     toWindow([shared, done, total] {
                                         if (shared->owner != nullptr)
                                             emit shared->owner->progress(done, total);
                                     });
                                 },
                                 toWindow,
                                 [shared] {
                                     const std::lock_guard lock(shared->mutex);
                                     return shared->owner == nullptr;
                                 }};
        try {
            job(control);
        } catch (const std::exception& e) {
            // An exception may not leave the thread; to the window this is a
            // request without an answer.
            qWarning("favorite: a request failed: %s", e.what());
        }
        toWindow([shared] {
            if (shared->owner != nullptr)
                shared->owner->JobEnded();
        });
    };
    // A waiting thread of the pool takes the job at once; with every one
    // busy (abandoned transfers running out their time-outs), a thread of
    // its own does, so a request never queues behind another.
    if (!TransferThreads().tryStart(work))
        std::thread(std::move(work)).detach();  // ends on its own within the time-outs
}

void Request::HoldInput() {
    inputHold_ = std::make_unique<InputHold>([self = QPointer<Request>(this)] {
        if (self)
            self->Cancel();
    });
}

void Request::MoveTo(QObject* context, bool holdsInput) {
    if (outcome_ != Outcome::Running)
        return;
    setParent(context);
    if (RequestTracker* tracker = RequestTracker::Of(context))
        tracker->Add(this);
    options_.holdsInput = holdsInput;
    if (holdsInput && !inputHold_)
        HoldInput();
    else if (!holdsInput)
        inputHold_.reset();
}

Request::~Request() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    shared_->cancel.Cancel();
    inputHold_.reset();
    ending_->over = true;
    // A request that goes unfinished (its window went) never resumes its
    // command: the command's frame goes instead.
    resume_ = nullptr;
    if (std::function<void()> abandon = std::exchange(abandon_, nullptr))
        abandon();
}

bool Request::CancelRequested() const {
    return shared_->cancel.Cancelled();
}

void Request::Cancel() {
    if (outcome_ != Outcome::Running)
        return;
    shared_->cancel.Cancel();
    if (options_.cancelMode == CancelMode::Abandon)
        End(Outcome::Cancelled);
}

void Request::Abandon() {
    if (outcome_ != Outcome::Running)
        return;
    shared_->cancel.Cancel();
    End(Outcome::Cancelled);
}

void Request::SetWaiter(std::function<void()> resume, std::function<void()> abandon) {
    resume_ = std::move(resume);
    abandon_ = std::move(abandon);
}

void Request::JobEnded() {
    End(Outcome::Done);
}

void Request::End(Outcome outcome) {
    if (outcome_ != Outcome::Running)
        return;
    outcome_ = outcome;
    {
        // From here on the job's news is dropped.
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    if (outcome != Outcome::Done)
        shared_->cancel.Cancel();
    delete capTimer_;
    capTimer_ = nullptr;
    inputHold_.reset();
    deleteLater();
    std::function<void()> resume = std::exchange(resume_, nullptr);
    std::function<void()> abandon = std::exchange(abandon_, nullptr);
    const bool resumes = outcome != Outcome::Cancelled || options_.resumesOnCancel;
    ending_->over = true;
    ending_->resumes = resumes;
    emit finished();
    // The command may close or delete the window, and this request with it:
    // nothing of this object is touched after the command ran.
    if (!resumes) {
        if (abandon)
            abandon();
    } else if (resume) {
        resume();
    }
}

RequestTracker::RequestTracker(QObject* window) : QObject(window) {
    setObjectName(QStringLiteral("RequestTracker"));
}

RequestTracker* RequestTracker::Of(QObject* context) {
    for (QObject* at = context; at != nullptr; at = at->parent()) {
        if (auto* tracker = at->findChild<RequestTracker*>(QString(), Qt::FindDirectChildrenOnly))
            return tracker;
    }
    return nullptr;
}

void RequestTracker::Add(Request* request) {
    requests_.emplace_back(request);
    if (running_++ == 0)
        emit BusyChanged(true);
    // Counted off once, whether it ends or goes with its context.
    auto counted = std::make_shared<bool>(false);
    auto end = [this, counted] {
        if (std::exchange(*counted, true))
            return;
        Ended();
    };
    connect(request, &Request::progress, this, &RequestTracker::Progress);
    connect(request, &Request::finished, this, end);
    connect(request, &QObject::destroyed, this, end);
}

void RequestTracker::Ended() {
    requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                   [](const QPointer<Request>& r) {
                                       return r.isNull() ||
                                              r->outcome() != Request::Outcome::Running;
                                   }),
                    requests_.end());
    if (--running_ > 0)
        return;
    emit BusyChanged(false);
    emit Idle();
}

void RequestTracker::CancelAll() {
    const std::vector<QPointer<Request>> running = requests_;
    for (const QPointer<Request>& request : running) {
        if (request)
            request->Cancel();
    }
}

void RequestTracker::AbandonAll() {
    const std::vector<QPointer<Request>> running = requests_;
    for (const QPointer<Request>& request : running) {
        if (request)
            request->Abandon();
    }
}

void LetAbandonRequest(QWidget* control) {
    control->setProperty(kAbandonsRequest, true);
}

void LetThroughHeldInput(QWidget* control) {
    control->setProperty(kPassesHold, true);
}

void LetResizeThroughHeldInput(QWidget* window, int border) {
    window->setProperty(kResizeBorder, border);
}

}  // namespace fav
