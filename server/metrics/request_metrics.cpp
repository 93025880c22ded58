/*
 * Counts each request by script, answer word and HTTP status, and for the login script also by
 * login outcome. Per-script counters and latency histograms live in atomic slots that Write
 * renders in the text format. The constructor lays out names_ as every operation's script, then
 * version.dat, banner and other, and sizes scripts_ to match. ScriptIndex, Count and Write
 * therefore all use the same positions. The layout never changes after construction, so recording
 * touches only atomics.
 */
#include "server/metrics/request_metrics.h"

#include <algorithm>

#include "service/operations.h"

namespace fav::server {
namespace {

constexpr std::string_view kVersionLabel = "version.dat";
constexpr std::string_view kBannerLabel = "banner";
constexpr std::string_view kOtherLabel = "other";

}  // namespace

std::string_view AnswerKindName(AnswerKind kind) {
    switch (kind) {
        case AnswerKind::Ok:
            return "OK";
        case AnswerKind::Exist:
            return "EXIST";
        case AnswerKind::NoExist:
            return "NO EXIST";
        case AnswerKind::NoId:
            return "NO ID";
        case AnswerKind::NoPwd:
            return "NO PWD";
        case AnswerKind::NoSession:
            return "NO SESSION";
        case AnswerKind::List:
            return "list";
        case AnswerKind::Error:
            return "ERROR";
        case AnswerKind::Other:
            break;
    }
    return "other";
}

// Exact words are tested first, then the OK forms, then the list and error prefixes. The first
// match wins, and a body that matches none is Other.
AnswerKind ClassifyAnswer(std::string_view body) {
    if (body == kAnswerExist)
        return AnswerKind::Exist;
    if (body == kAnswerNoExist)
        return AnswerKind::NoExist;
    if (body == kAnswerNoId)
        return AnswerKind::NoId;
    if (body == kAnswerNoPwd)
        return AnswerKind::NoPwd;
    if (body == kAnswerNoSession)
        return AnswerKind::NoSession;
    if (IsOkAnswer(body))
        return AnswerKind::Ok;
    if (body.starts_with(kListStart))
        return AnswerKind::List;
    if (body.starts_with(kAnswerError))
        return AnswerKind::Error;
    return AnswerKind::Other;
}

std::string_view LoginResultName(LoginResult outcome) {
    switch (outcome) {
        case LoginResult::Ok:
            return "ok";
        case LoginResult::UnknownId:
            return "unknown_id";
        case LoginResult::WrongPassword:
            return "wrong_password";
        case LoginResult::Locked:
            return "locked";
        case LoginResult::Busy:
            return "busy";
        case LoginResult::Refused:
            break;
    }
    return "refused";
}

// Status decides before the answer: a 429 is Locked and a 503 is Busy whatever the body says. Only
// a 200 is judged by its word, and a 200 with any other word, such as NO SESSION, is Refused.
LoginResult ClassifyLogin(int status, AnswerKind answer) {
    if (status == 429)
        return LoginResult::Locked;
    if (status == 503)
        return LoginResult::Busy;
    if (status == 200 && answer == AnswerKind::Ok)
        return LoginResult::Ok;
    if (status == 200 && answer == AnswerKind::NoId)
        return LoginResult::UnknownId;
    if (status == 200 && answer == AnswerKind::NoPwd)
        return LoginResult::WrongPassword;
    return LoginResult::Refused;
}

RequestMetrics::RequestMetrics() {
    for (const OperationSpec& operation : AllOperations())
        names_.emplace_back(operation.script);
    // This is taken before the three fixed labels are appended, so the index points into the
    // operations' part of names_.
    loginIndex_ = static_cast<std::size_t>(
        std::find(names_.begin(), names_.end(), Describe(Op::LoginCheck).script) - names_.begin());
    names_.emplace_back(kVersionLabel);
    names_.emplace_back(kBannerLabel);
    names_.emplace_back(kOtherLabel);
    // There is one Script per label, and since Script holds atomics the array is built once and
    // never resized.
    scripts_ = std::make_unique<Script[]>(names_.size());
}

std::size_t RequestMetrics::ScriptIndex(std::string_view target) const {
    // "/banner?x=1" becomes "banner": the query is cut off and every leading slash is removed.
    std::string_view path = target.substr(0, target.find('?'));
    while (path.starts_with('/'))
        path.remove_prefix(1);
    // The three fixed labels are the last entries. With 20 operations, names_ has 23 entries, and
    // version.dat, banner and other sit at 20, 21 and 22.
    const std::size_t other = names_.size() - 1;
    if (path == kVersionFile)
        return other - 2;
    if (path == kBannerFile)
        return other - 1;
    if (!path.ends_with(kScriptExtension))
        return other;
    // The index is the pointer's distance from the start of AllOperations. This matches names_
    // because the constructor appended the scripts in that same order.
    if (const OperationSpec* operation = FindOperation(path)) {
        const auto all = AllOperations();
        return static_cast<std::size_t>(operation - all.data());
    }
    return other;
}

std::string_view RequestMetrics::ScriptOf(std::string_view target) const {
    return names_[ScriptIndex(target)];
}

std::size_t RequestMetrics::Count(std::string_view target, int status, std::string_view body) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const std::size_t index = ScriptIndex(target);
    const AnswerKind answer = ClassifyAnswer(body);
    scripts_[index].answers[static_cast<std::size_t>(answer)].fetch_add(1, relaxed);
    // For a status not in kStatuses, find returns the end, index 16, which is the extra "other"
    // slot of statuses_; a 418 lands there.
    const std::size_t statusIndex = static_cast<std::size_t>(
        std::find(kStatuses.begin(), kStatuses.end(), status) - kStatuses.begin());
    statuses_[statusIndex].fetch_add(1, relaxed);
    if (index == loginIndex_)
        logins_[static_cast<std::size_t>(ClassifyLogin(status, answer))].fetch_add(1, relaxed);
    return index;
}

void RequestMetrics::RecordRefused(std::string_view target, int status, std::string_view body) {
    Count(target, status, body);
}

void RequestMetrics::Record(std::string_view target, int status, std::string_view body,
                            std::chrono::nanoseconds took) {
    constexpr auto relaxed = std::memory_order_relaxed;
    Script& script = scripts_[Count(target, status, body)];
    const double seconds = std::chrono::duration<double>(took).count();
    // lower_bound picks the first bound not below the time, so each bound is inclusive as le
    // requires. A time of 3 ms goes to the 0.005 bucket, exactly 5 ms goes there too, and anything
    // above 60 s goes to the last, +Inf slot.
    const std::size_t bucket = static_cast<std::size_t>(
        std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin());
    script.buckets[bucket].fetch_add(1, relaxed);
    // A negative duration is added as zero rather than wrapping the unsigned sum.
    script.nanos.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count())),
                           relaxed);
}

void RequestMetrics::Write(MetricsText& out) const {
    constexpr auto relaxed = std::memory_order_relaxed;
    out.Family("favorite_requests_total", "counter",
               "Requests answered, by script and by the answer's word.");
    for (std::size_t s = 0; s < names_.size(); ++s) {
        for (std::size_t a = 0; a < kAnswerKinds; ++a) {
            const std::uint64_t n = scripts_[s].answers[a].load(relaxed);
            if (n == 0)
                continue;  // most pairs never happen
            out.Sample("favorite_requests_total",
                       {{"script", names_[s]}, {"answer", AnswerKindName(AnswerKind(a))}}, n);
        }
    }
    out.Family("favorite_responses_total", "counter", "Requests answered, by HTTP status.");
    // Every status slot is written, zeros included, and the last one is written under code
    // "other".
    for (std::size_t i = 0; i <= kStatuses.size(); ++i) {
        const std::uint64_t n = statuses_[i].load(relaxed);
        const std::string code = i < kStatuses.size() ? std::to_string(kStatuses[i]) : "other";
        out.Sample("favorite_responses_total", {{"code", code}}, n);
    }
    out.Family("favorite_request_duration_seconds", "histogram",
               "Time from a request's whole head to its answer, by script (a held watch "
               "counts its hold).");
    for (std::size_t s = 0; s < names_.size(); ++s) {
        const Script& script = scripts_[s];
        std::uint64_t cumulative = 0;
        // Each bucket is loaded once, so the running sums and the +Inf total below are built from
        // the same readings.
        std::array<std::uint64_t, kBuckets.size() + 1> counts{};
        for (std::size_t b = 0; b < counts.size(); ++b)
            counts[b] = script.buckets[b].load(relaxed);
        for (std::size_t b = 0; b < kBuckets.size(); ++b) {
            cumulative += counts[b];
            const std::string le = MetricNumber(kBuckets[b]);
            out.Sample("favorite_request_duration_seconds_bucket",
                       {{"script", names_[s]}, {"le", le}}, cumulative);
        }
        // The +Inf bucket and _count both equal the sum of all buckets, so within one scrape they
        // never disagree.
        cumulative += counts.back();
        out.Sample("favorite_request_duration_seconds_bucket",
                   {{"script", names_[s]}, {"le", "+Inf"}}, cumulative);
        out.Sample("favorite_request_duration_seconds_sum", {{"script", names_[s]}},
                   static_cast<double>(script.nanos.load(relaxed)) / 1e9);
        out.Sample("favorite_request_duration_seconds_count", {{"script", names_[s]}}, cumulative);
    }
    out.Family("favorite_logins_total", "counter",
               "login_check requests by outcome: ok, unknown_id, wrong_password, locked "
               "(too many failures), busy (no turn for the check), refused (anything else).");
    for (std::size_t i = 0; i < kLoginResults; ++i) {
        out.Sample("favorite_logins_total", {{"outcome", LoginResultName(LoginResult(i))}},
                   logins_[i].load(relaxed));
    }
    out.Family("favorite_connections_refused_total", "counter",
               "Connections closed at once because every connection was busy.");
    out.Sample("favorite_connections_refused_total", refusedConnections_.load(relaxed));
}

}  // namespace fav::server
