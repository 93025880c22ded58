#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/request_task.h"
#include "model/first_lists.h"

namespace fav {

// The category list and the first category's favourites of a login, read
// from the moment its login_check answers "OK" (the session the answer
// starts opens them; nothing of the account is asked for before), while the
// main window is being built. They are read for the id that logged in and
// deciphered under that id's key; lists that go unshown (the window never
// takes them, a cancel) end their requests and leave their site secrets
// wiped. The category this PC showed first at the id's last login is asked
// beside the category list, and the one shown now is kept for the next.
class ListsAhead final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListsAhead)

public:
    // Starts reading at once, for `userId` as the login sends it, through
    // the context's service; the category shown first is kept beside its
    // settings file.
    ListsAhead(const AppContext& context, std::string userId);
    ~ListsAhead() override;

    const std::string& UserId() const { return userId_; }
    const std::string& CipherKey() const { return cipherKey_; }

    // For the main window's first load: the lists once they are in; nothing
    // when they did not come whole, so the window loads as it would without
    // them. Lists still on their way become a request of `context`'s window
    // (counted, cancelled with its others, holding input, gone with it), so
    // waiting for them is waiting for that window's first load. Once only.
    Task<std::optional<FirstLists>> Take(QObject* context);

private:
    std::string userId_;
    std::string cipherKey_;
    QPointer<Request> request_;
    std::shared_ptr<std::optional<std::optional<FirstLists>>> result_;
};

}  // namespace fav
