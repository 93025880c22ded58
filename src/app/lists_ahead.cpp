#include "app/lists_ahead.h"

#include <utility>

#include "service/cipher.h"

namespace fav {

ListsAhead::ListsAhead(const ServiceClient& service, std::string userId)
    : userId_(std::move(userId)), cipherKey_(DeriveSessionKey(userId_)) {
    RequestOptions options;
    // The login form's own request holds the input and offers the cancel;
    // this one goes on beside it unseen.
    options.holdsInput = false;
    auto reading = StartJob(
        this,
        [service, userId = userId_, key = cipherKey_](const JobControl& control) {
            return ReadFirstLists(service.ForJob(userId, control.cancel), key);
        },
        options);
    request_ = reading.request();
    result_ = reading.Result();
}

ListsAhead::~ListsAhead() = default;

Task<std::optional<FirstLists>> ListsAhead::Take(QObject* context) {
    if (request_ && request_->outcome() == Request::Outcome::Running) {
        request_->MoveTo(context, /*holdsInput=*/true);
        RequestAwaiter<std::optional<FirstLists>> arriving(request_, result_);
        request_ = nullptr;
        std::optional<FirstLists> lists = co_await arriving;
        co_return lists;
    }
    request_ = nullptr;
    std::optional<FirstLists> lists;
    if (result_ && *result_)
        lists = std::move(**result_);
    result_.reset();
    co_return lists;
}

}  // namespace fav
