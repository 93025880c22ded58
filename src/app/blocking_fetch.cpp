#include "app/blocking_fetch.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "service/http_get.h"

namespace fav {
namespace {

// Swallows user input for the life of the object and shows a busy cursor.
class InputBlocker final : public QObject {
public:
    InputBlocker() {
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
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::ContextMenu:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
                return true;
            case QEvent::Close:
                // A close from the window manager would end the form in the
                // middle of its request.
                return event->spontaneous();
            default:
                return false;
        }
    }
};

// Shorter than a frame at 60 Hz, so a window that waits this long without
// its event loop still looks alive.
constexpr std::chrono::milliseconds kQuietWait{12};

}  // namespace

std::string FetchWhilePainting(const std::string& url) {
    // What the worker hands back; shared, so whichever side finishes last
    // frees it.
    struct Exchange {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::string answer;
        QEventLoop* loop = nullptr;  // set while this thread waits in it
    };
    auto exchange = std::make_shared<Exchange>();
    std::thread worker([exchange, url] {
        std::string answer;
        try {
            answer = HttpGet(url);
        } catch (const std::exception&) {
            // An exception may not leave the thread; to the caller this is a
            // broken transfer like any other.
            answer = kHttpError;
        }
        const std::lock_guard lock(exchange->mutex);
        exchange->answer = std::move(answer);
        exchange->done = true;
        exchange->finished.notify_one();
        if (exchange->loop != nullptr)
            QMetaObject::invokeMethod(
                exchange->loop, [loop = exchange->loop] { loop->quit(); }, Qt::QueuedConnection);
    });
    {
        // Most answers on a good connection come back before a frame is due:
        // they need neither the busy cursor nor a turn of the event loop.
        std::unique_lock lock(exchange->mutex);
        exchange->finished.wait_for(lock, kQuietWait, [&] { return exchange->done; });
    }
    std::unique_lock lock(exchange->mutex);
    if (!exchange->done) {
        InputBlocker blocker;
        QEventLoop loop;
        exchange->loop = &loop;
        lock.unlock();
        loop.exec();
        lock.lock();
        exchange->loop = nullptr;
    }
    lock.unlock();
    worker.join();
    return std::move(exchange->answer);
}

}  // namespace fav
