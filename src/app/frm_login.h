#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "service/secret_text.h"

class QCheckBox;
class QLabel;

namespace fav {

struct AppContext;
class ImageButton;
class ListsAhead;
class ServiceAddressBox;
class TextBox;
struct OfflineLists;

// The login form. It ends with a successful login_check (the session's
// CurrentUserId and IsLoggedIn are then set and the form accepted) or by being
// closed, which leaves IsLoggedIn false. It stays above other windows.
class frmLogin final : public SkinnedDialog {
    Q_OBJECT

public:
    explicit frmLogin(AppContext& context, QWidget* parent = nullptr);
    ~frmLogin() override;

    // Reads the category list and the first category's favourites as soon
    // as a login_check answers "OK", for the main window that follows: the
    // session's login does, the site editor's password check does not.
    void ReadListsAhead() { readListsAhead_ = true; }

    // Why the form is shown (an ended session, an idle logout), in plain
    // text above the boxes; "" shows nothing.
    void ShowReason(const QString& text);

    // Makes the form a check of `userId`'s password beside the running
    // session: the id is fixed, the session's globals and its cookie are
    // left alone whatever the answer, and the form is accepted only when the
    // service says the password is right.
    void CheckPasswordOf(const std::string& userId);
    // After a login "OK": the lists read beside it, for that user's main
    // window; null after any other end.
    std::unique_ptr<ListsAhead> TakeListsAhead();
    // After the user opened the local copy because the service could not
    // be reached: its lists, for a read-only main window; null otherwise.
    std::shared_ptr<const OfflineLists> TakeOfflineCopy();
    // The id the form starts with (the user who was shown the local copy
    // logs in to the service that is back, the user an automatic logout
    // ended); the focus then waits in the password box.
    void PrefillId(const QString& id);

    // The service's address answers, but not as the service (a web server's
    // page, another site): the form says so and offers the address box;
    // a login then goes to the address typed there, stored for later
    // starts. Shown by the login itself, and at start when the start-up's
    // requests found it.
    void ShowWrongAddress();

    // The handlers, public so a caller and a test can run them as the
    // controls do.
    void Form_Activate();
    void imgOK_Click();
    bool InputComplete(const std::string& id, std::string_view password);
    void imgNewUser_Click();
    Task<void> RunRegistration();
    // Opens the local copy with the typed id and password, no service asked.
    void imgOffline_Click();

    // Whether this showing has been activated once (the saved id is filled in
    // on the first activation only).
    bool Activated() const { return activated_; }

protected:
    bool event(QEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void Unload(int result);
    Task<void> CheckLogin(std::string id, SecretText password);
    // Takes the address typed in the address box, when it is shown and
    // changed: stored, and the program's requests go there from now on.
    // False when the user is to correct it first (told).
    Task<bool> TakeTypedAddress();
    Task<void> LogInAt(std::string id, SecretText password);
    // The service could not be reached: when this computer keeps a copy for
    // the id, the form offers to open it.
    void OfferOfflineCopy(const std::string& id);
    Task<void> OpenOfflineCopyJob(std::string id, SecretText password);

    AppContext& context_;
    bool activated_ = false;
    // The login request under way, if any.
    QPointer<Request> login_;
    bool readListsAhead_ = false;
    // Set for the site editor's password check: whose password.
    std::string checkedUser_;
    // The lists of the login under way or of the one that answered "OK".
    std::unique_ptr<ListsAhead> ahead_;
    std::shared_ptr<const OfflineLists> offline_;

    // The controls; tests reach them by object name.
    TextBox* txtID_ = nullptr;
    TextBox* txtPwd_ = nullptr;
    QCheckBox* chkSaveID_ = nullptr;
    QLabel* lblLoading_ = nullptr;
    QLabel* lblReason_ = nullptr;
    ImageButton* imgOK_ = nullptr;
    ImageButton* imgNewUser_ = nullptr;
    ImageButton* imgCancel_ = nullptr;
    ImageButton* imgOffline_ = nullptr;
    ImageButton* imgExit_ = nullptr;
    ImageButton* imgMin_ = nullptr;
    QLabel* Banner_ = nullptr;
    QWidget* slogan_ = nullptr;
    // Made when the address proves wrong.
    ServiceAddressBox* addressBox_ = nullptr;
};

}  // namespace fav
