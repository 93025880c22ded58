#include "service/service_client.h"

#include "service/session_state.h"

namespace fav {

ServiceClient::ServiceClient(std::string baseUrl, ServiceFetch fetch)
    : baseUrl_(std::move(baseUrl)), fetch_(std::move(fetch)) {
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
    std::string answer =
        fetch_(BuildRequestUrl(baseUrl_, op, Session().CurrentUserId, values, onlyFolder));
    unreached_->store(answer.empty());
    return answer;
}

StreamOutcome ServiceClient::CallStreamed(Op op, const std::vector<std::string>& values,
                                          bool onlyFolder, const AnswerSink& sink) const {
    if (!streamFetch_) {
        sink(Call(op, values, onlyFolder));
        return StreamOutcome::Complete;
    }
    const StreamOutcome outcome = streamFetch_(
        BuildRequestUrl(baseUrl_, op, Session().CurrentUserId, values, onlyFolder), sink);
    unreached_->store(outcome == StreamOutcome::NoConnection);
    return outcome;
}

std::string ServiceClient::GetFile(std::string_view name) const {
    return fetch_(baseUrl_ + std::string(name));
}

}  // namespace fav
