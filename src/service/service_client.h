#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/cancel_token.h"
#include "service/http_get.h"
#include "service/operations.h"

namespace fav {

// Turns a request URL into the service's answer: "" when there was no
// connection, kHttpError on a broken transfer. The program's windows run it
// on a transfer thread, inside a request object's job; the core's own tests
// use HttpGet.
using ServiceFetch = std::function<std::string(const std::string& url)>;

// The same request with its answer handed to `sink` while it arrives, as
// HttpGetStreamed does. The program's fetch has one as well.
using ServiceStreamFetch =
    std::function<StreamOutcome(const std::string& url, const AnswerSink& sink)>;

// The same request, also telling what the answer's headers said.
using ServiceHeadersFetch =
    std::function<std::string(const std::string& url, AnswerHeaders& headers)>;

// A POST of a body, also telling what the answer's headers said: the bulk
// add's way to the service.
using ServicePostFetch = std::function<std::string(const std::string& url, std::string_view body,
                                                   AnswerHeaders& headers)>;

// The answer to a change: its body as Call gives it, and the revision the
// service stored it under when it tells one.
struct ChangeAnswer {
    std::string text;
    std::optional<std::int64_t> revision;
};

// The kind of the last failure a client's transport reported, for a form
// whose one request got no answer and that tells the user why. Safe to
// record from any thread.
class TransportFailureNote final {
public:
    void Record(TransportFailureKind kind) { kind_.store(static_cast<int>(kind)); }
    void Clear() { kind_.store(kNone); }
    std::optional<TransportFailureKind> Last() const {
        const int kind = kind_.load();
        return kind == kNone ? std::nullopt
                             : std::optional(static_cast<TransportFailureKind>(kind));
    }

private:
    static constexpr int kNone = -1;
    std::atomic<int> kind_{kNone};
};

// The one way to the service: its base URL and the fetch every request goes
// through. The user is the session's CurrentUserId at the time of the call,
// so one client serves the whole run, across logouts.
class ServiceClient final {
public:
    // `baseUrl` is completed with a trailing "/" when it has none.
    ServiceClient(std::string baseUrl, ServiceFetch fetch);
    // With a fetch that hands answers over as they arrive, for CallStreamed.
    ServiceClient(std::string baseUrl, ServiceFetch fetch, ServiceStreamFetch streamFetch);

    const std::string& BaseUrl() const { return baseUrl_; }

    // Where the fetch records why a request failed; the client clears it
    // before each Get, so after a Get that gave "" it tells that request's
    // failure (none recorded: the fetch does not say).
    void SetFailureNote(std::shared_ptr<TransportFailureNote> note) { note_ = std::move(note); }
    std::optional<TransportFailureKind> LastFailure() const {
        return note_ ? note_->Last() : std::nullopt;
    }

    // Sends one operation for CurrentUserId. Throws UrlEncodeError when the
    // id cannot be encoded.
    std::string Call(Op op, const std::vector<std::string>& values, bool onlyFolder = false) const;

    // Call, with the answer handed to `sink` in line-ended pieces while it
    // arrives, so a large list can be read during its transfer. Joined, the
    // pieces of a Complete outcome are what Call would have returned; after
    // any other outcome they are not the answer, and Call's answer would have
    // been FailureAnswer(outcome). Without a streaming fetch, Call's answer is
    // handed over in one piece. Throws UrlEncodeError as Call does.
    StreamOutcome CallStreamed(Op op, const std::vector<std::string>& values, bool onlyFolder,
                               const AnswerSink& sink) const;

    // Call for a change, naming the revision it is based on ("&base=" after
    // the key) when `base` is given, and reading the revision the service
    // stored it under when the fetch tells headers (SetHeadersFetch).
    // Throws UrlEncodeError as Call does.
    ChangeAnswer CallChange(Op op, const std::vector<std::string>& values,
                            std::optional<std::int64_t> base) const;
    void SetHeadersFetch(ServiceHeadersFetch fetch) { headersFetch_ = std::move(fetch); }

    // favorite_bulk_add of `body` (AppendBulkLine's lines) into `category`,
    // through the post fetch (SetPostFetch); "" as with no connection when
    // there is none. Throws UrlEncodeError as Call does.
    ChangeAnswer CallBulkAdd(std::int32_t category, std::string_view body) const;
    void SetPostFetch(ServicePostFetch fetch) { postFetch_ = std::move(fetch); }
    // What the service offers for bulk adds, read from the headers of its
    // version file's answer; nothing from a service that offers none, when
    // it cannot be reached, or when this client cannot post.
    std::optional<BulkOffer> AskBulkOffer() const;

    // True when requests sent side by side go as streams of one connection
    // the transport keeps to the service (it was last heard speaking
    // HTTP/2), so one sent beside another costs no connection of its own;
    // false when the transport does not tell (SetOneConnectionQuery).
    bool SideBySideOnOneConnection() const { return oneConnection_ && oneConnection_(); }
    void SetOneConnectionQuery(std::function<bool()> query) { oneConnection_ = std::move(query); }

    // One of the service's fixed files (kVersionFile, …) below the base URL.
    std::string GetFile(std::string_view name) const;

    // Any URL, through the same fetch: for requests built before a session
    // exists (login, registration), whose id is not CurrentUserId.
    std::string Get(const std::string& url) const {
        if (note_)
            note_->Clear();
        return fetch_(url);
    }

    // True when the last Call or CallStreamed of this client (or a copy of
    // it) got no connection at all, so a failure can be told as a lost
    // connection rather than a refusal. A job's client (ForJob) keeps its
    // own; its starter hands it on with NoteUnreached when it takes the
    // job's answer, so requests running side by side never mix theirs up.
    bool LastCallUnreached() const { return unreached_->load(); }
    void NoteUnreached(bool unreached) const { unreached_->store(unreached); }

    // This client for a job on another thread: every request goes for
    // `userId`, taken when the job started, so the job never reads the
    // session that a logout may be changing; once `cancel` is set no request
    // is sent any more ("" as with no connection) and a streamed answer stops
    // at its next piece. `cancel` must outlive the returned client.
    ServiceClient ForJob(std::string userId, const CancelToken& cancel) const;

    // This client with `cancel` stopping its requests as well, for the same
    // user: for a request a job sends aside and may give up on its own.
    // `cancel` must outlive the returned client.
    ServiceClient WithCancel(const CancelToken& cancel) const { return ForJob(UserId(), cancel); }

    // A client whose requests send the session cookie the transport keeps
    // but keep none an answer brings (the password check beside a running
    // session, which must never replace it), when the fetch was given one
    // (SetCookieKeepingApart); otherwise this client itself.
    ServiceClient KeepingCookiesApart() const;
    void SetCookieKeepingApart(ServiceFetch fetch) { apartFetch_ = std::move(fetch); }

    // This client with every request sent through `fetch` instead (no
    // streaming), keeping the base URL, the job's user and the failure note:
    // for one request's own view of its answer, as a bulk run has when
    // several go at once. Its LastCallUnreached is its own. The post fetch
    // stays as it was.
    ServiceClient WithFetch(ServiceFetch fetch) const;

private:
    const std::string& UserId() const;

    std::string baseUrl_;
    std::shared_ptr<const std::string> jobUserId_;  // null: the session's CurrentUserId
    ServiceFetch fetch_;
    ServiceStreamFetch streamFetch_;              // may be empty
    ServiceHeadersFetch headersFetch_;            // may be empty
    ServicePostFetch postFetch_;                  // may be empty
    ServiceFetch apartFetch_;                     // may be empty
    std::function<bool()> oneConnection_;         // may be empty
    std::shared_ptr<TransportFailureNote> note_;  // may be null
    std::shared_ptr<std::atomic<bool>> unreached_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace fav
