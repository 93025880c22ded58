#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "browser/browser_calls.h"
#include "browser/browser_thread.h"

namespace fav {

// The browser calls of one window or dialog: each runs on the browser's
// thread, and its answer comes back to the window's thread through the event
// loop, where it is dropped once `context` has gone. Without a browser
// thread (a test that opens no site) a call runs at once against a browser
// with no windows and opens through `shell`; its answer still comes through
// the event loop. Cheap to make: what a call needs it takes along.
class WindowBrowserCalls final : public BrowserCalls {
public:
    WindowBrowserCalls(BrowserThread* thread, ShellOpener* shell, QObject* context)
        : thread_(thread), shell_(shell), context_(context) {}

    // `then` may be empty: nothing comes back.
    void Run(BrowserThread::Call call, std::function<void()> then) override;

    // Runs `ask` on the browser's thread and hands what it returns to
    // `answer` on the window's thread, unless the window has gone by then.
    template <typename Question, typename Answer>
    void Ask(Question ask, Answer answer) {
        using Result = std::invoke_result_t<Question&, BrowserWindowList&, ShellOpener&>;
        auto result = std::make_shared<std::optional<Result>>();
        Run([result, ask = std::move(ask)](
                BrowserWindowList& windows,
                ShellOpener& opener) mutable { result->emplace(ask(windows, opener)); },
            [result, answer = std::move(answer)]() mutable {
                if (*result)
                    answer(std::move(**result));
            });
    }

private:
    BrowserThread* thread_;
    ShellOpener* shell_;
    QObject* context_;
};

}  // namespace fav
