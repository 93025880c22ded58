/*
 * Sends the service's requests for one user id through fetch callables supplied by the caller.
 * Call, CallChange and CallStreamed build each URL from the shared operation catalogue, send it,
 * then wipe it, since it may carry cipher texts. CallChange can also read the revision header, and
 * CallBulkAdd posts a body. After every send, the unreached_ flag records whether no answer came.
 * ForJob and WithFetch derive clients that share the base URL and some callables; a job wraps each
 * fetch so that a cancelled token gives an empty answer, and it keeps its own user id and flag.
 */
#include "service/service_client.h"

#include "service/bulk_add.h"
#include "service/session_state.h"
#include "service/wipe_text.h"

namespace fav {

ServiceClient::ServiceClient(std::string baseUrl, ServiceFetch fetch)
    : baseUrl_(std::move(baseUrl)), fetch_(std::move(fetch)) {
    // Script names are appended straight after the base, so it must end in '/': a base "svc"
    // becomes "svc/", and an empty base becomes "/".
    if (baseUrl_.empty() || baseUrl_.back() != '/')
        baseUrl_.push_back('/');
}

ServiceClient::ServiceClient(std::string baseUrl, ServiceFetch fetch,
                             ServiceStreamFetch streamFetch)
    : ServiceClient(std::move(baseUrl), std::move(fetch)) {
    streamFetch_ = std::move(streamFetch);
}

std::string ServiceClient::Call(Op op, const std::vector<std::string>& values,
                                bool onlyFolder) const {
    // A URL may carry a site's login or the account's password cipher text:
    // it goes as soon as it has been sent.
    std::string url = BuildRequestUrl(baseUrl_, op, UserId(), values, onlyFolder);
    std::string answer = fetch_(url);
    WipeText(url);
    // The flag describes only the latest request. BuildRequestUrl throws before anything is sent,
    // which leaves the flag as it was.
    unreached_->store(answer.empty());
    return answer;
}

ChangeAnswer ServiceClient::CallChange(Op op, const std::vector<std::string>& values,
                                       std::optional<std::int64_t> base) const {
    std::string url = BuildRequestUrl(baseUrl_, op, UserId(), values);
    // The base follows "&key=", outside the key material, so the key does not depend on which base
    // is named.
    if (base) {
        url += '&';
        url += kBaseKey;
        url += '=';
        url += std::to_string(*base);
    }
    ChangeAnswer answer;
    // Without a header fetch the revision stays empty.
    if (headersFetch_) {
        AnswerHeaders headers;
        answer.text = headersFetch_(url, headers);
        answer.revision = headers.revision;
    } else {
        answer.text = fetch_(url);
    }
    WipeText(url);
    unreached_->store(answer.text.empty());
    return answer;
}

ChangeAnswer ServiceClient::CallBulkAdd(std::int32_t category, std::string_view body) const {
    ChangeAnswer answer;
    // Without a POST fetch nothing is sent, and both the empty answer and the flag read as
    // unreached.
    if (!postFetch_) {
        unreached_->store(true);
        return answer;
    }
    const std::string url = BulkAddUrl(baseUrl_, UserId(), category, body);
    AnswerHeaders headers;
    answer.text = postFetch_(url, body, headers);
    answer.revision = headers.revision;
    unreached_->store(answer.text.empty());
    return answer;
}

std::optional<BulkOffer> ServiceClient::AskBulkOffer() const {
    // The offer arrives only as a header of the version file; a client that cannot post or read
    // headers reports none.
    if (!postFetch_ || !headersFetch_)
        return std::nullopt;
    AnswerHeaders headers;
    headersFetch_(baseUrl_ + std::string(kVersionFile), headers);
    return headers.bulkOffer;
}

StreamOutcome ServiceClient::CallStreamed(Op op, const std::vector<std::string>& values,
                                          bool onlyFolder, const AnswerSink& sink) const {
    // The whole answer goes to the sink in one piece, so the outcome is always Complete.
    if (!streamFetch_) {
        sink(Call(op, values, onlyFolder));
        return StreamOutcome::Complete;
    }
    std::string url = BuildRequestUrl(baseUrl_, op, UserId(), values, onlyFolder);
    const StreamOutcome outcome = streamFetch_(url, sink);
    WipeText(url);
    // Only NoConnection counts as unreached; a stream cut off after some pieces did reach the
    // service.
    unreached_->store(outcome == StreamOutcome::NoConnection);
    return outcome;
}

const std::string& ServiceClient::UserId() const {
    // A job's own id takes precedence over the session's current id, so the job keeps the user it
    // was started for.
    return jobUserId_ ? *jobUserId_ : Session().CurrentUserId;
}

ServiceClient ServiceClient::ForJob(std::string userId, const CancelToken& cancel) const {
    // cancel is captured by reference, so the token must outlive the job client and every copy of
    // its callables.
    ServiceClient job(baseUrl_, [fetch = fetch_, &cancel](const std::string& url) {
        return cancel.Cancelled() ? std::string() : fetch(url);
    });
    if (streamFetch_) {
        job.streamFetch_ = [stream = streamFetch_, &cancel](const std::string& url,
                                                            const AnswerSink& sink) {
            if (cancel.Cancelled())
                return StreamOutcome::NoConnection;
            // The wrapped sink returns false once the job is cancelled, as well as whenever the
            // caller's sink does.
            return stream(
                url, [&](std::string_view piece) { return !cancel.Cancelled() && sink(piece); });
        };
    }
    if (headersFetch_) {
        job.headersFetch_ = [fetch = headersFetch_, &cancel](const std::string& url,
                                                             AnswerHeaders& headers) {
            return cancel.Cancelled() ? std::string() : fetch(url, headers);
        };
    }
    if (postFetch_) {
        job.postFetch_ = [fetch = postFetch_, &cancel](const std::string& url,
                                                       std::string_view body,
                                                       AnswerHeaders& headers) {
            return cancel.Cancelled() ? std::string() : fetch(url, body, headers);
        };
    }
    // The job's failures are told as the window's client tells them; whether
    // it reached the service at all is its own, as other jobs run beside it.
    job.note_ = note_;
    job.oneConnection_ = oneConnection_;
    job.unreached_ = std::make_shared<std::atomic<bool>>(false);
    job.jobUserId_ = std::make_shared<const std::string>(std::move(userId));
    return job;
}

ServiceClient ServiceClient::WithFetch(ServiceFetch fetch) const {
    // The new client takes no stream or header fetch, so its CallStreamed goes through Call and
    // its CallChange reports no revision.
    ServiceClient watched(baseUrl_, std::move(fetch));
    watched.postFetch_ = postFetch_;
    watched.note_ = note_;
    watched.oneConnection_ = oneConnection_;
    watched.jobUserId_ = jobUserId_;
    return watched;
}

ServiceClient ServiceClient::KeepingCookiesApart() const {
    if (!apartFetch_)
        return *this;
    ServiceClient apart = WithFetch(apartFetch_);
    // Copied again because WithFetch leaves it out, so the result can itself be asked for a client
    // kept apart.
    apart.apartFetch_ = apartFetch_;
    return apart;
}

std::string ServiceClient::GetFile(std::string_view name) const {
    // Fixed files are fetched by bare name with no query, key or user id, and the unreached flag
    // is left untouched.
    return fetch_(baseUrl_ + std::string(name));
}

}  // namespace fav
