/*
 * Starts a background job that reads a login's first lists as soon as the object exists, and lets
 * the main window take the result once through Take. The constructor keeps the job's request and
 * its shared result slot. Take either moves a request that is still running to the caller's window
 * and awaits it, or hands over whatever the slot already holds. Inside the job, the category
 * loaded as a guess is replaced on disk when the lists say another one came first.
 */
#include "app/lists_ahead.h"

#include <optional>
#include <utility>

#include <QtGlobal>

#include "app_core/first_category.h"
#include "service/cipher.h"

namespace fav {

ListsAhead::ListsAhead(const AppContext& context, std::string userId)
    : userId_(std::move(userId)), cipherKey_(DeriveSessionKey(userId_)) {
    RequestOptions options;
    // The login form's own request holds the input and offers the cancel;
    // this one goes on beside it unseen.
    options.holdsInput = false;
    std::filesystem::path kept;
    // With no settings file, kept stays empty: no guess is loaded (likely is nullopt) and nothing
    // is saved.
    if (!context.settingsFile.empty())
        kept = context.settingsFile.parent_path() / kFirstCategoryFileName;
    auto reading = StartJob(
        this,
        [service = context.service, userId = userId_, key = cipherKey_,
         kept](const JobControl& control) {
            const std::string& address = service.BaseUrl();
            const std::optional<std::int32_t> likely =
                kept.empty() ? std::nullopt : LoadFirstCategory(kept, address, userId);
            std::optional<FirstLists> lists =
                ReadFirstLists(service.ForJob(userId, control.cancel), key, likely);
            if (lists && lists->category != likely && !kept.empty()) {
                // Only a guess for the next login: one not kept costs that
                // login a round trip, nothing more.
                const std::string failed =
                    SaveFirstCategory(kept, address, userId, lists->category);
                if (!failed.empty())
                    qWarning("favorite: the first category not kept: %s", failed.c_str());
            }
            return lists;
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
        // Cleared before awaiting, so a second Take finds no running request and only the already
        // emptied result.
        request_ = nullptr;
        std::optional<FirstLists> lists = co_await arriving;
        co_return lists;
    }
    request_ = nullptr;
    std::optional<FirstLists> lists;
    // The outer optional is filled once the job has finished; an inner nullopt means the lists did
    // not come whole.
    if (result_ && *result_)
        lists = std::move(**result_);
    result_.reset();
    co_return lists;
}

}  // namespace fav
