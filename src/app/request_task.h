#pragma once

// Commands that wait for the service without a nested event loop: a command
// is a coroutine returning Task, which runs on the window's thread up to its
// first co_await on a request and returns to the event loop there; the
// request's answer resumes it. A request that is cancelled or whose window
// goes never resumes its command: the command's frame, and the frames of
// the commands that wait on it, are destroyed instead, so no code after the
// co_await ever runs against a window that is gone.
//
// Await a named awaiter (`auto r = AskService(...); co_await r;`), never a
// temporary built in the co_await expression itself: GCC 12 destroys such
// temporaries at the wrong time, and a frame then frees what is not its own.

#include <QtGlobal>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/request.h"
#include "service/http_get.h"
#include "service/service_client.h"
#include "service/session_state.h"
#include "service/wipe_text.h"

namespace fav {

namespace request_detail {

// What a task's frame shares with the Task object its caller holds: the
// frame destroys itself at its end, while the caller may still look.
struct SlotBase {
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
    // Destroys the waiting caller's frame and those waiting on it.
    std::function<void()> abandonWaiter;
    // The frame went without an end: whoever awaits it later goes too.
    bool abandoned = false;
};

template <typename T>
struct Slot : SlotBase {
    std::optional<T> value;
};
template <>
struct Slot<void> : SlotBase {};

// Destroys a suspended frame and, after it, whoever waited on it.
inline void AbandonFrame(std::coroutine_handle<> frame, const std::shared_ptr<SlotBase>& slot) {
    std::function<void()> up = std::move(slot->abandonWaiter);
    slot->continuation = {};
    slot->abandoned = true;
    frame.destroy();
    if (up)
        up();
}

template <typename Promise>
std::function<void()> AbandonerOf(std::coroutine_handle<Promise> waiter) {
    return [waiter, slot = std::shared_ptr<SlotBase>(waiter.promise().slot)] {
        AbandonFrame(waiter, slot);
    };
}

// Has `waiter` resumed at the end of the task whose slot this is.
template <typename Promise>
void AwaitEnd(SlotBase& slot, std::coroutine_handle<Promise> waiter) {
    if (slot.abandoned) {
        // The task's frame already went; the waiter goes the same way, and
        // nothing of the task is touched after it.
        AbandonerOf(waiter)();
        return;
    }
    slot.continuation = waiter;
    slot.abandonWaiter = AbandonerOf(waiter);
}

struct FinalAwaiter {
    std::shared_ptr<SlotBase> slot;
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
        std::shared_ptr<SlotBase> kept = slot;  // the frame goes below
        kept->done = true;
        const std::coroutine_handle<> next = kept->continuation;
        kept->abandonWaiter = nullptr;
        if (kept->error && !next)
            LogLostError(kept->error);
        self.destroy();
        return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}

    static void LogLostError(const std::exception_ptr& error) noexcept {
        // A command nobody waits on has nobody to tell: the log keeps it.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            qWarning("favorite: a command ended with an error: %s", e.what());
        } catch (...) {
            qWarning("favorite: a command ended with an unknown error");
        }
    }
};

template <typename T, typename Derived>
struct PromiseBase {
    std::shared_ptr<Slot<T>> slot = std::make_shared<Slot<T>>();
    std::suspend_never initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return FinalAwaiter{slot}; }
    void unhandled_exception() noexcept { slot->error = std::current_exception(); }
};

}  // namespace request_detail

// A command that may wait for requests. It starts at once, when called; a
// caller may co_await it for its end and result, or let it run on alone.
template <typename T = void>
class [[nodiscard]] Task final {
public:
    struct promise_type : request_detail::PromiseBase<T, promise_type> {
        Task get_return_object() { return Task(this->slot); }
        template <typename U>
        void return_value(U&& value) {
            this->slot->value.emplace(std::forward<U>(value));
        }
    };

    bool Done() const { return slot_->done; }

    bool await_ready() const noexcept { return slot_->done; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> waiter) {
        request_detail::AwaitEnd(*slot_, waiter);
    }
    T await_resume() {
        if (slot_->error)
            std::rethrow_exception(slot_->error);
        return std::move(*slot_->value);
    }

private:
    explicit Task(std::shared_ptr<request_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<request_detail::Slot<T>> slot_;
};

template <>
class [[nodiscard]] Task<void> final {
public:
    struct promise_type : request_detail::PromiseBase<void, promise_type> {
        Task get_return_object() { return Task(this->slot); }
        void return_void() {}
    };

    bool Done() const { return slot_->done; }

    bool await_ready() const noexcept { return slot_->done; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> waiter) {
        request_detail::AwaitEnd(*slot_, waiter);
    }
    void await_resume() {
        if (slot_->error)
            std::rethrow_exception(slot_->error);
    }

private:
    explicit Task(std::shared_ptr<request_detail::Slot<void>> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<request_detail::Slot<void>> slot_;
};

// Lets a command run on alone: its end is nobody's business.
template <typename T>
void Detach(Task<T>&&) {}

// What a command awaits: a started request and where its job leaves its
// result. A request that times out gives the result a failed request gives
// (a default T: "" for an answer, 0 for an index).
template <typename T>
class RequestAwaiter final {
public:
    RequestAwaiter(Request* request, std::shared_ptr<std::optional<T>> result)
        : request_(request), ending_(request->EndingRecord()), result_(std::move(result)) {}

    Request* request() const { return request_; }
    // Where the job leaves its result: set on the window's thread once the
    // request is done, whether or not a command awaits it.
    const std::shared_ptr<std::optional<T>>& Result() const { return result_; }
    // Runs on the window's thread just before the waiting command goes on
    // with the result.
    void OnResume(std::function<void()> onResume) { onResume_ = std::move(onResume); }

    // A request that ended before its co_await: one with a result goes on
    // at once, one without never resumes its command.
    bool await_ready() const noexcept { return ending_->over && ending_->resumes; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> waiter) {
        if (ending_->over || !request_) {
            // The awaiter lives in the frame that goes here: nothing of it
            // is touched afterwards.
            request_detail::AbandonerOf(waiter)();
            return;
        }
        request_->SetWaiter([waiter] { waiter.resume(); }, request_detail::AbandonerOf(waiter));
    }
    T await_resume() {
        if (onResume_)
            onResume_();
        if (*result_)
            return std::move(**result_);
        return T{};
    }

private:
    QPointer<Request> request_;
    std::shared_ptr<const Request::Ending> ending_;
    std::shared_ptr<std::optional<T>> result_;
    std::function<void()> onResume_;
};

// Starts `work(control)` on a transfer thread for `context`; co_await the
// result. `work` runs on the other thread: it may touch nothing of the
// window's, and reaches the window only through control.toWindow.
template <typename Work>
auto StartJob(QObject* context, Work work, RequestOptions options = {})
    -> RequestAwaiter<std::invoke_result_t<Work&, const JobControl&>> {
    using T = std::invoke_result_t<Work&, const JobControl&>;
    auto result = std::make_shared<std::optional<T>>();
    auto* request = new Request(
        context,
        [result, work = std::move(work)](const JobControl& control) mutable {
            // Handed over on the window's thread, before the news that the
            // job ended, and never once the request is over: a request that
            // timed out has already given its command the failed result.
            auto value = std::make_shared<T>(work(control));
            control.toWindow([result, value] { *result = std::move(*value); });
        },
        options);
    return RequestAwaiter<T>(request, std::move(result));
}

// The usual request: `call(service)`, or `call(service, control)` for a job
// that reports progress, with the window's service client bound to the user
// of the session at the start and to the request's cancel.
// Whether the job reached the service is handed to `service` (the window's
// client) as the command goes on, so a failure it tells right after the
// wait is told for this request, whatever other requests ran meanwhile.
template <typename Call>
auto AskService(QObject* context, const ServiceClient& service, Call call,
                RequestOptions options = {}) {
    auto unreached = std::make_shared<std::atomic<bool>>(false);
    auto awaiter = StartJob(
        context,
        [service, user = Session().CurrentUserId, call = std::move(call),
         unreached](const JobControl& control) mutable {
            const ServiceClient bound = service.ForJob(user, control.cancel);
            // Written before the result is handed over, read after it.
            struct Noted {
                const ServiceClient& client;
                std::atomic<bool>& unreached;
                ~Noted() { unreached.store(client.LastCallUnreached()); }
            } noted{bound, *unreached};
            if constexpr (std::is_invocable_v<Call&, const ServiceClient&, const JobControl&>)
                return call(bound, control);
            else
                return call(bound);
        },
        options);
    awaiter.OnResume([service, unreached] { service.NoteUnreached(unreached->load()); });
    return awaiter;
}

// A request whose URL carries the account password's cipher text (a login,
// a registration): the URL is built on the transfer thread from `build`
// and wiped as soon as the answer is in, so it lives no longer than the
// request. A URL that cannot be built gives kHttpError.
template <typename Build>
RequestAwaiter<std::string> AskWithSecretUrl(QObject* context, const ServiceClient& service,
                                             Build build, RequestOptions options = {}) {
    return StartJob(
        context,
        [service, build = std::move(build)](const JobControl&) {
            std::string url;
            std::string answer;
            try {
                url = build(service.BaseUrl());
                answer = service.Get(url);
            } catch (const std::exception& error) {
                // The request could not be built (cipher or encoding); the
                // form reports a failure instead of silently doing nothing.
                qWarning("favorite: account request not sent: %s", error.what());
                answer = kHttpError;
            }
            WipeText(url);
            return answer;
        },
        options);
}

}  // namespace fav
