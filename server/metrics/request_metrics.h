#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/metrics/metrics_text.h"

namespace fav::server {

// What an answer said, as few words as the protocol has.
enum class AnswerKind {
    Ok,         // "OK", "OK,57", "OK" and a category list
    Exist,      // "EXIST"
    NoExist,    // "NO EXIST"
    NoId,       // "NO ID"
    NoPwd,      // "NO PWD"
    NoSession,  // "NO SESSION"
    List,       // a favorite_list, "START" …
    Error,      // "ERROR …"
    Other,      // a file, a pattern list, anything else
};
inline constexpr std::size_t kAnswerKinds = 9;
std::string_view AnswerKindName(AnswerKind kind);
AnswerKind ClassifyAnswer(std::string_view body);

// How login_check requests ended.
enum class LoginResult { Ok, UnknownId, WrongPassword, Locked, Busy, Refused };
inline constexpr std::size_t kLoginResults = 6;
std::string_view LoginResultName(LoginResult outcome);
LoginResult ClassifyLogin(int status, AnswerKind answer);

// Counters of the requests the front answered: by script and answer, by
// HTTP status, latency histograms by script, logins by outcome. Recording
// is a few relaxed atomic additions and no lock, so the request path pays
// next to nothing; a scrape reads the counters as they are (a request
// counted in one family and not yet in the next is fine for monitoring).
class RequestMetrics final {
public:
    RequestMetrics();
    RequestMetrics(const RequestMetrics&) = delete;
    RequestMetrics& operator=(const RequestMetrics&) = delete;

    // `target` as sent (a query after it is ignored); `body` the answer's
    // body or its start.
    void Record(std::string_view target, int status, std::string_view body,
                std::chrono::nanoseconds took);
    // A request the front refused before any worker served it (a timeout,
    // an oversized head, a full queue): counted by answer and status, not
    // in the latency histograms.
    void RecordRefused(std::string_view target, int status, std::string_view body);
    // A connection closed at once because every connection was busy.
    void NoteRefusedConnection() { refusedConnections_.fetch_add(1, std::memory_order_relaxed); }

    // The script label a target is counted under: the script without
    // ".vkp", "version.dat", "banner", or "other".
    std::string_view ScriptOf(std::string_view target) const;

    void Write(MetricsText& out) const;

    // The histogram's upper bounds, in seconds.
    static constexpr std::array<double, 16> kBuckets = {
        0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
    // The statuses counted by their own number; any other is "other".
    static constexpr std::array<int, 16> kStatuses = {200, 400, 401, 403, 404, 405, 408, 409,
                                                      413, 414, 429, 431, 500, 502, 503, 504};

private:
    std::size_t ScriptIndex(std::string_view target) const;
    // Counts the answer and the status; the script's index.
    std::size_t Count(std::string_view target, int status, std::string_view body);

    struct Script {
        std::array<std::atomic<std::uint64_t>, kAnswerKinds> answers{};
        std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};  // last: +Inf
        std::atomic<std::uint64_t> nanos{0};
    };

    std::vector<std::string> names_;  // by script index
    std::size_t loginIndex_ = 0;
    std::unique_ptr<Script[]> scripts_;
    std::array<std::atomic<std::uint64_t>, kStatuses.size() + 1> statuses_{};
    std::array<std::atomic<std::uint64_t>, kLoginResults> logins_{};
    std::atomic<std::uint64_t> refusedConnections_{0};
};

}  // namespace fav::server
