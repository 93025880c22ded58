#include "main/service_watch.h"

#include <QTimer>
#include <algorithm>

#include "model/list_revisions.h"
#include "service/operations.h"
#include "service/session_state.h"

namespace fav {
namespace {

// A watch answered at once without news this often is a service that does
// not hold it: the next one waits, instead of asking in a tight loop.
constexpr std::chrono::milliseconds kQuickAnswer{1000};

enum class WatchAnswer { Changed, Unchanged, Failed, SessionEnded, Unknown };

}  // namespace

ServiceWatch::ServiceWatch(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), requests_(std::make_unique<QObject>()) {
    setObjectName(QStringLiteral("ServiceWatch"));
}

// The held request goes with its context: abandoned, its transfer stops.
ServiceWatch::~ServiceWatch() = default;

TransferLimits ServiceWatch::Limits() {
    TransferLimits limits;
    // The service answers within 50 s; a proxy in between within 60 s.
    limits.stallTime = std::chrono::seconds(75);
    limits.total = std::chrono::milliseconds(80'000);
    limits.maxAnswerBytes = 64 * 1024;
    return limits;
}

void ServiceWatch::Start(std::int64_t since) {
    since_ = std::max(since_, since);
    if (running_ || olderService_)
        return;
    running_ = true;
    Next(std::chrono::milliseconds(0));
}

void ServiceWatch::Next(std::chrono::milliseconds after) {
    QTimer::singleShot(after, requests_.get(), [this] { Detach(Once()); });
}

Task<void> ServiceWatch::Once() {
    const std::int64_t since = since_;
    RequestOptions options;
    options.holdsInput = false;
    options.totalCap = std::chrono::milliseconds(85'000);
    HttpOptions transport = setup_.transport;
    transport.limits = Limits();
    transport.onSessionEnded = nullptr;  // told below, by this watch alone
    const auto started = std::chrono::steady_clock::now();
    auto asking = StartJob(
        requests_.get(),
        [transport, base = setup_.baseUrl, user = Session().CurrentUserId,
         since](const JobControl& control) mutable {
            HttpOptions options = transport;
            options.stop = &control.cancel;
            std::string url;
            try {
                url = BuildRequestUrl(base, Op::Watch, user, {std::to_string(since)});
            } catch (const std::exception&) {
                return std::make_pair(std::string(), std::string());  // an id never sendable
            }
            return std::make_pair(HttpGetWith(options, url), url);
        },
        options);
    const auto [answer, url] = co_await asking;
    const bool quick = std::chrono::steady_clock::now() - started < kQuickAnswer;

    WatchAnswer kind = WatchAnswer::Unknown;
    std::int64_t revision = 0;
    if (answer.empty() || answer == kHttpError) {
        kind = WatchAnswer::Failed;
    } else if (answer == kAnswerNoSession) {
        kind = WatchAnswer::SessionEnded;
    } else if (answer.starts_with("OK,")) {
        if (const auto told = ParseRevision(std::string_view(answer).substr(3))) {
            revision = *told;
            kind = revision != since ? WatchAnswer::Changed : WatchAnswer::Unchanged;
        }
    }
    switch (kind) {
        case WatchAnswer::Changed:
            pause_ = std::chrono::milliseconds(0);
            since_ = revision;
            Next(std::chrono::milliseconds(0));
            emit Changed(revision);
            co_return;
        case WatchAnswer::Unchanged:
            pause_ = std::chrono::milliseconds(0);
            Next(quick ? kQuickAnswer : std::chrono::milliseconds(0));
            co_return;
        case WatchAnswer::Failed:
            pause_ =
                pause_.count() == 0 ? setup_.firstPause : std::min(pause_ * 2, setup_.maxPause);
            Next(pause_);
            co_return;
        case WatchAnswer::SessionEnded:
            running_ = false;
            if (setup_.sessionEnded)
                setup_.sessionEnded(url);
            co_return;
        case WatchAnswer::Unknown:
            // 404, an error page, words of its own: a service without the
            // watch. The PC behaves as with any older service.
            running_ = false;
            olderService_ = true;
            qInfo("favorite: the service does not report changes; not watching it");
            co_return;
    }
}

}  // namespace fav
