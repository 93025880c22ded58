#include "app/blocking_fetch.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <exception>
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

}  // namespace

std::string FetchWhilePainting(const std::string& url, const HttpOptions& options) {
    InputBlocker blocker;
    QEventLoop loop;
    std::string answer;
    std::thread worker([&] {
        try {
            answer = HttpGetWith(options, url);
        } catch (const std::exception&) {
            // An exception may not leave the thread; to the caller this is a
            // broken transfer like any other.
            answer = kHttpError;
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return answer;
}

}  // namespace fav
