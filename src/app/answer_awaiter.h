#pragma once

// Questions to the user awaited like requests: a command co_awaits the
// answer of a dialog that is open (window-modal) while the program goes on
// with its one event loop. The dialog's owner going before the answer is
// taken ends the command the way a request whose window goes does: its
// frame, and the frames waiting on it, are destroyed, and no code after the
// co_await runs against a window that is gone.
//
// Await a named awaiter (`auto asked = prompts.AskYesNo(...); co_await
// asked;`), as with requests.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/request_task.h"

namespace fav {

namespace answer_detail {

// Stands for a waiting command beside the question's owner: a child of the
// owner, so the owner's going takes it along, and its going before the
// answer was taken ends the command.
class AnswerGuard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnswerGuard)

public:
    AnswerGuard(QObject* owner, std::function<void()> abandon);
    ~AnswerGuard() override;

    // The answer was taken: the guard's going ends nothing any more.
    void Settle();
    bool Settled() const { return !abandon_; }

private:
    std::function<void()> abandon_;
};

}  // namespace answer_detail

// Nothing to hand on but that the message was closed.
struct MessageClosed {};

// The answer of one question, for a command to co_await. `open` shows the
// question and hands the answer to the function it is given, at once or
// later; it is called when the command awaits, not before.
template <typename T>
class AnswerAwaiter final {
public:
    using Open = std::function<void(std::function<void(T)> answered)>;

    // `owner` is what the question belongs to: its going ends the command.
    // A dialog the command holds (OwnedDialog) is never the owner itself,
    // but the window it belongs to: a QObject's children go before its
    // QPointers are cleared, and the frame would free the dialog twice.
    AnswerAwaiter(QObject* owner, Open open)
        : owner_(owner), hadOwner_(owner != nullptr), open_(std::move(open)) {}

    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiter) {
        std::function<void()> abandon = request_detail::AbandonerOf(waiter);
        if (hadOwner_ && owner_.isNull()) {
            // The window went before the question could be put; the awaiter
            // goes with the frame here, nothing of it is touched after.
            abandon();
            return true;
        }
        auto state = state_;
        state->guard = new answer_detail::AnswerGuard(owner_.data(), std::move(abandon));
        open_([state, waiter](T answer) {
            answer_detail::AnswerGuard* guard = state->guard.data();
            if (guard == nullptr || guard->Settled() || state->answer.has_value())
                return;  // the command is gone, or was answered already
            state->answer.emplace(std::move(answer));
            if (!state->suspended)
                return;  // answered at once: await_suspend goes on by itself
            // Resumed from the event loop, never from inside the dialog's
            // own signal: the command may close the window the dialog
            // belongs to. The guard's going meanwhile ends the command.
            QTimer::singleShot(0, guard, [state, waiter] {
                if (answer_detail::AnswerGuard* kept = state->guard.data()) {
                    kept->Settle();
                    kept->deleteLater();
                }
                waiter.resume();
            });
        });
        if (state->answer.has_value()) {
            state->guard->Settle();
            state->guard->deleteLater();
            return false;
        }
        state->suspended = true;
        return true;
    }
    T await_resume() { return std::move(*state_->answer); }

private:
    struct State {
        QPointer<answer_detail::AnswerGuard> guard;
        std::optional<T> answer;
        bool suspended = false;
    };

    QPointer<QObject> owner_;
    bool hadOwner_;
    Open open_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace fav
