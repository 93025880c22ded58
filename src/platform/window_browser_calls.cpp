#include "platform/window_browser_calls.h"

#include <QCoreApplication>
#include <QPointer>
#include <exception>

namespace fav {
namespace {

// The browser of a window that has none: no windows, and sites open through
// the desktop.
class NoBrowserWindows final : public BrowserWindowList {
public:
    std::vector<std::shared_ptr<BrowserWindow>> Windows() override { return {}; }
};

class NoOpener final : public ShellOpener {
public:
    void ShellOpen(const std::string&) override {
        qWarning("favorite: nothing opens sites here; not opened");
    }
};

// Runs `call`; a failure it lets through is logged, and the answer still
// goes back, so the window never waits for one that cannot come.
void RunLogged(const BrowserThread::Call& call, BrowserWindowList& windows, ShellOpener& opener) {
    try {
        call(windows, opener);
    } catch (const std::exception& error) {
        qWarning("favorite: a browser call failed: %s", error.what());
    }
}

}  // namespace

void WindowBrowserCalls::Run(BrowserThread::Call call, std::function<void()> then) {
    // Made here, on the window's thread, and looked at only there.
    struct Answer {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    std::shared_ptr<Answer> answer;
    if (then)
        answer = std::make_shared<Answer>(Answer{context_, std::move(then)});
    // The application object outlives the browser thread and every window;
    // posted to it, the answer waits in the window's event loop in order.
    const auto sendBack = [](std::shared_ptr<Answer> pending) {
        if (!pending)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [pending = std::move(pending)] {
                if (pending->context)
                    pending->then();
            },
            Qt::QueuedConnection);
    };
    if (thread_ == nullptr) {
        static NoBrowserWindows none;  // stateless
        static NoOpener nowhere;       // stateless
        RunLogged(call, none, shell_ != nullptr ? *shell_ : nowhere);
        sendBack(std::move(answer));
        return;
    }
    // Refused once the program ends: nobody waits for the answer then.
    thread_->Post([call = std::move(call), answer = std::move(answer), sendBack](
                      BrowserWindowList& windows, ShellOpener& opener) mutable {
        RunLogged(call, windows, opener);
        sendBack(std::move(answer));
    });
}

}  // namespace fav
