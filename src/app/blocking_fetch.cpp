#include "app/blocking_fetch.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "service/http_get.h"

namespace fav {
namespace {

constexpr const char* kAbandonsRequest = "favAbandonsRequest";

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
    const QWidget* window = widget->window();
    const auto controls = window->findChildren<QWidget*>();
    return std::any_of(controls.begin(), controls.end(),
                       [](const QWidget* w) { return AbandonsRequest(w) && w->isEnabled(); });
}

// Swallows user input for the life of the object and shows a busy cursor;
// input for a control that abandons the request goes through and calls
// `abandon`.
class InputBlocker final : public QObject {
    Q_OBJECT

public:
    explicit InputBlocker(std::function<void()> abandon) : abandon_(std::move(abandon)) {
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~InputBlocker() override {
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(this);
    }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                // The window hands the press on to the widget under the
                // mouse, where it is judged.
                if (watched->isWindowType())
                    return false;
                if (!AbandonsRequest(watched))
                    return true;
                if (event->type() == QEvent::MouseButtonRelease) {
                    const auto* mouse = static_cast<QMouseEvent*>(event);
                    const auto* control = static_cast<QWidget*>(watched);
                    if (mouse->button() == Qt::LeftButton &&
                        control->rect().contains(mouse->position().toPoint()))
                        abandon_();  // the click itself is still delivered
                }
                return false;
            case QEvent::KeyPress:
                if (watched->isWindowType())
                    return false;
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                    WindowCanAbandon(watched)) {
                    abandon_();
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
            case QEvent::Close:
                if (!event->spontaneous())
                    return false;
                // A form that can give up its request closes as its cancel
                // does (a form's own done() arrives here too).
                if (WindowCanAbandon(watched)) {
                    abandon_();
                    return false;
                }
                // Any other close from the window manager would end the form
                // in the middle of its request.
                event->ignore();
                return true;
            default:
                return false;
        }
    }

private:
    std::function<void()> abandon_;
};

// What the worker and the waiting thread share. The worker may outlive the
// wait (an abandoned request), so it owns its half.
struct Transfer {
    std::mutex mutex;
    std::condition_variable finished;
    QEventLoop* loop = nullptr;  // null once nobody waits any more
    bool done = false;
    // The job's result, written by the worker before `done`.
    std::string answer;
    StreamOutcome outcome = StreamOutcome::NoConnection;
    // Held while the worker hands a piece to the waiting side's sink, which
    // is gone once the wait was abandoned.
    std::mutex sinkMutex;
    bool abandoned = false;
};

// Threads kept for the transfers: starting a thread for every request cost
// more than a request to a nearby server. Never destroyed, so that a transfer
// still running when the program ends does not hold up its exit.
QThreadPool& TransferThreads() {
    static QThreadPool* const threads = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(4);
        return pool;
    }();
    return *threads;
}

// Shorter than a frame at 60 Hz, so a window that waits this long without
// its event loop still looks alive.
constexpr std::chrono::milliseconds kQuietWait{12};

// Runs `job` on a worker thread while this thread keeps painting. False when
// the user abandoned the wait: the job then runs on to its end unwatched.
bool WaitWhilePainting(const std::shared_ptr<Transfer>& transfer,
                       std::function<void(Transfer&)> job) {
    auto work = [transfer, job = std::move(job)] {
        job(*transfer);
        const std::lock_guard lock(transfer->mutex);
        transfer->done = true;
        transfer->finished.notify_one();
        if (QEventLoop* waiting = transfer->loop)
            QMetaObject::invokeMethod(
                waiting, [waiting] { waiting->quit(); }, Qt::QueuedConnection);
    };
    // A waiting thread of the pool takes the request at once; with every one
    // busy (abandoned transfers still running out their time-outs), a
    // thread of its own does, so a request never queues behind another.
    if (!TransferThreads().tryStart(work))
        std::thread(std::move(work)).detach();  // ends on its own within the time-outs
    {
        // Most answers on a good connection come back before a frame is due:
        // they need neither the busy cursor nor a turn of the event loop.
        std::unique_lock lock(transfer->mutex);
        if (transfer->finished.wait_for(lock, kQuietWait, [&] { return transfer->done; }))
            return true;
    }
    QEventLoop loop;
    bool abandoned = false;
    {
        const std::lock_guard lock(transfer->mutex);
        if (transfer->done)
            return true;
        transfer->loop = &loop;
    }
    {
        InputBlocker blocker([&] {
            abandoned = true;
            loop.quit();
        });
        loop.exec();
    }
    {
        const std::lock_guard lock(transfer->mutex);
        transfer->loop = nullptr;
        if (!abandoned && transfer->done)
            return true;
    }
    // Whatever the worker still delivers is dropped from here on.
    const std::lock_guard lock(transfer->sinkMutex);
    transfer->abandoned = true;
    return false;
}

}  // namespace

namespace {

// A job of a request object already runs on a transfer thread: it fetches
// there directly, with nothing to keep painting.
bool OffTheWindowsThread() {
    return QThread::currentThread() != QCoreApplication::instance()->thread();
}

}  // namespace

std::string FetchWhilePainting(const std::string& url, const HttpOptions& options) {
    if (OffTheWindowsThread())
        return HttpGetWith(options, url);
    auto transfer = std::make_shared<Transfer>();
    const bool answered = WaitWhilePainting(transfer, [url, options](Transfer& t) {
        try {
            t.answer = HttpGetWith(options, url);
        } catch (const std::exception&) {
            // An exception may not leave the thread; to the caller this is a
            // broken transfer like any other.
            t.answer = kHttpError;
        }
    });
    return answered ? std::move(transfer->answer) : std::string();
}

StreamOutcome StreamWhilePainting(const std::string& url, const AnswerSink& sink,
                                  const HttpOptions& options) {
    if (OffTheWindowsThread())
        return HttpGetStreamed(options, url, sink);
    auto transfer = std::make_shared<Transfer>();
    // `sink` lives as long as this call; the worker reaches it only while
    // the wait is not abandoned.
    AnswerSink guarded = [transfer = transfer.get(), &sink](std::string_view piece) {
        const std::lock_guard lock(transfer->sinkMutex);
        return !transfer->abandoned && sink(piece);
    };
    const bool answered =
        WaitWhilePainting(transfer, [url, options, guarded = std::move(guarded)](Transfer& t) {
            try {
                t.outcome = HttpGetStreamed(options, url, guarded);
            } catch (const std::exception&) {
                // The sink could not take a piece: the answer is not whole.
                t.outcome = StreamOutcome::Broken;
            }
        });
    return answered ? transfer->outcome : StreamOutcome::NoConnection;
}

}  // namespace fav

#include "blocking_fetch.moc"
