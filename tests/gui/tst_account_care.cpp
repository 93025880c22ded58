// The account's care from the settings window against favorite-server: the
// password changed with this PC kept logged in, the other PC logged out and
// the local copy opening with the new password only; the PCs logged in
// listed with this one marked, another one ended from the list; the account
// removed behind its password and typed id, after which this PC logs out.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "app/account_removal_dialog.h"
#include "app/frm_config.h"
#include "app/image_button.h"
#include "app/password_change_dialog.h"
#include "app/session_list_dialog.h"
#include "app/text_box.h"
#include "app_core/login_rules.h"
#include "app_core/settings.h"
#include "gui_test_support.h"
#include "main/frm_main.h"
#include "model/offline_copy.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/account_care.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"

namespace fav::testing {

namespace {

// The password each test's account is created and logged in with; it holds spaces and Hangul, so
// every request and copy check that carries it goes through with both.
const std::string kPassword = "비밀 번호 1234";
// Set by the password change test; after a removal it re-adds the freed id.
const std::string kNewPassword = "새 비밀번호 77";

}  // namespace

// Each test gets a new account with two sessions, the other PC's first and this PC's second. The
// account also gets one category holding one site, an offline copy under the old password and a
// shown main window. The reference server is started once for the whole case and shared by every
// test.
class AccountCareTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void aPasswordChangeKeepsThisPcAndLogsTheOtherOut();
    void theSessionListMarksThisPcAndEndsTheOther();
    void everyOtherPcIsLoggedOutAtOnce();
    void aRemovalNeedsTheTypedIdAndLogsOut();

private:
    // Logs `id` in once more as another PC: its session's cookie, and this
    // PC's kept by the transport as it was.
    std::string LoginElsewhere(const std::string& id, const std::string& password);
    // What a request of the other PC with `cookie` is answered.
    std::string AskAs(const std::string& cookie) const;
    // The settings window, opened through the main window's command.
    frmConfig* OpenSettings();
    template <typename D>
    D* OpenFromSettings(const char* button);

    // Started in initTestCase and stopped in cleanupTestCase, so it lives across all tests; fresh
    // ids in init keep their accounts apart.
    ReferenceServer server_;
    std::string baseUrl_;
    // Replaced in init by a client that sends this PC's cookie; it sets up the category and site
    // without the window and later shows whether this PC still gets "OK".
    ServiceClient direct_{"", &HttpGet};  // this PC, beside its window
    // Rebuilt in init and dropped in cleanup; main_ is reset first, the window having been built
    // on this world's context.
    std::unique_ptr<GuiWorld> world_;
    std::unique_ptr<frmMain> main_;
    // "care1", "care2" and so on, from ++users_ in init, so no test meets an account left by an
    // earlier one on the shared server.
    std::string user_;
    // The cookie of the first login, probed through AskAs to see whether that session still lives.
    std::string otherPc_;
    // Where the offline copy is kept; the removal test expects the file gone.
    std::filesystem::path copyFile_;
    int users_ = 0;
};

void AccountCareTest::initTestCase() {
    // An empty URL means the server did not start, and a failed check here fails the whole case.
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
}

void AccountCareTest::cleanupTestCase() {
    server_.Stop();
}

std::string AccountCareTest::LoginElsewhere(const std::string& id, const std::string& password) {
    // Each PC's cookie is its own: the transport's jar only carries a
    // login's cookie out, and every PC sends its own explicitly.
    ForgetSessionCookies();
    // A refused login (any answer but "OK") gives an empty cookie; that is how the old password is
    // shown to fail after the change.
    if (HttpGet(BuildLoginCheckUrl(baseUrl_, id, password)) != "OK")
        return {};
    // Read right after the login, while the jar holds this login's cookie alone, and forgotten
    // again so the next plain HttpGet carries nothing.
    std::string cookie(SessionCookies(HttpOptions{}, baseUrl_).View());
    ForgetSessionCookies();
    return cookie;
}

std::string AccountCareTest::AskAs(const std::string& cookie) const {
    HttpOptions options;
    options.keepCookies = false;
    // The other PC's session goes as the cookie, in the same form init gives this PC; the category
    // list is the probe, answering "OK…" while the session lives and kAnswerNoSession once it is
    // ended.
    options.cookies = std::make_shared<const SecretText>(cookie);
    return HttpGetWith(options, BuildRequestUrl(baseUrl_, Op::GetCategoryList, user_, {}));
}

void AccountCareTest::init() {
    world_ = std::make_unique<GuiWorld>();
    user_ = "care" + std::to_string(++users_);
    QCOMPARE(HttpGet(BuildAddUserUrl(baseUrl_, user_, kPassword)), std::string("OK"));
    // The other PC first, then this one.
    otherPc_ = LoginElsewhere(user_, kPassword);
    QVERIFY(!otherPc_.empty());
    const std::string thisPc = LoginElsewhere(user_, kPassword);
    QVERIFY(!thisPc.empty());
    // The session state is set up as a login would leave it, with the id, a key derived from it
    // and the logged-in flag.
    Session().CurrentUserId = user_;
    Session().SessionCipherKey = DeriveSessionKey(user_);
    Session().IsLoggedIn = true;
    HttpOptions mine;
    mine.keepCookies = false;
    mine.cookies = std::make_shared<const SecretText>(thisPc);
    // The window's transport and its service both send this PC's cookie explicitly.
    world_->context.transport = mine;
    world_->context.service = JobServiceClient(baseUrl_, mine);
    direct_ =
        ServiceClient(baseUrl_, [mine](const std::string& url) { return HttpGetWith(mine, url); });
    // Positive ids mean the server stored the category and the site, so the lists the window loads
    // are not empty.
    const std::int32_t category = AddCategoryNamed(direct_, "업무");
    QVERIFY(category > 0);
    QVERIFY(StoreSite(direct_, category, 0, "은행", "https://bank.example/") > 0);
    copyFile_ = OfflineCopyFileOf(world_->context, user_);
    // The keeper holds the old password; the change test expects it to be re-keyed to the new one.
    SessionOfflineCopy() =
        std::make_unique<OfflineCopyKeeper>(copyFile_, baseUrl_, user_, kPassword);
    // Set so that the removal test can see it cleared.
    Settings().SavedId = user_;
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(main_->ListsLoaded(), 10000);
    // Flushed so the file on disk exists; opening it with kPassword is the starting point the
    // change test compares against.
    SessionOfflineCopy()->Flush();
    QCOMPARE(OpenOfflineCopy(copyFile_, kPassword, user_, baseUrl_).problem, CopyProblem::None);
}

void AccountCareTest::cleanup() {
    main_.reset();
    world_.reset();
    // The process-wide site list and copy keeper are dropped, along with the jar, so the next
    // test's window starts from nothing.
    SiteList().reset();
    SessionOfflineCopy().reset();
    ForgetSessionCookies();
}

frmConfig* AccountCareTest::OpenSettings() {
    // The top menu's eighth button opens the settings window; null is returned when no visible
    // frmConfig appears within 5 seconds.
    QTest::mouseClick(Child<ImageButton>(*main_, "imgTopMenu7"), Qt::LeftButton);
    frmConfig* config = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                config = main_->findChild<frmConfig*>();
                return config != nullptr && config->isVisible();
            },
            5000))
        return nullptr;
    return config;
}

template <typename D>
D* AccountCareTest::OpenFromSettings(const char* button) {
    frmConfig* config = OpenSettings();
    if (config == nullptr)
        return nullptr;
    auto* group = Child<QWidget>(*config, "grpAccount");
    // A disabled account group gives null, so the caller's QVERIFY on the dialog fails.
    if (!group->isEnabled())
        return nullptr;
    QTest::mouseClick(Child<ImageButton>(*config, button), Qt::LeftButton);
    D* dialog = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                // The dialog is looked for among the settings window's children, not the main
                // window's.
                dialog = config->findChild<D*>();
                return dialog != nullptr && dialog->isVisible();
            },
            5000))
        return nullptr;
    return dialog;
}

void AccountCareTest::aPasswordChangeKeepsThisPcAndLogsTheOtherOut() {
    // Before the change, the other PC's session answers.
    QVERIFY(AskAs(otherPc_).starts_with("OK"));
    auto* dialog = OpenFromSettings<PasswordChangeDialog>("cmdChangePassword");
    QVERIFY(dialog != nullptr);
    // A guarded pointer is used because a successful change may delete the dialog; the check at
    // 585 accepts it either gone or hidden.
    const QPointer<PasswordChangeDialog> alive(dialog);
    auto* current = Child<TextBox>(*dialog, "txtCurrentPassword");
    auto* fresh = Child<TextBox>(*dialog, "txtNewPassword");
    auto* again = Child<TextBox>(*dialog, "txtNewPasswordCheck");
    auto* change = Child<QPushButton>(*dialog, "cmdChange");

    // A wrong current password: told, nothing changed, the dialog stays.
    current->SetText(Ko("틀린 비밀번호"));
    fresh->SetText(QString::fromStdString(kNewPassword));
    again->SetText(QString::fromStdString(kNewPassword));
    QTest::mouseClick(change, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!world_->prompts.messages.empty(), 30000);
    QVERIFY2(world_->prompts.Only().text.contains(Ko("비밀번호가 맞지 않습니다")),
             qPrintable(world_->prompts.Only().text));
    QVERIFY(alive && alive->isVisible());
    QVERIFY(AskAs(otherPc_).starts_with("OK"));

    // Typed twice differently: told before anything is sent.
    world_->prompts.Clear();
    current->SetText(QString::fromStdString(kPassword));
    // The new password box still holds kNewPassword from the first try; only the repeat box
    // differs.
    again->SetText(Ko("다른 것"));
    QTest::mouseClick(change, Qt::LeftButton);
    QTRY_VERIFY(!world_->prompts.messages.empty());
    QVERIFY(world_->prompts.Only().text.contains(Ko("정확하게 다시")));

    world_->prompts.Clear();
    // All three boxes are now right, so the change goes to the server.
    again->SetText(QString::fromStdString(kNewPassword));
    QTest::mouseClick(change, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!world_->prompts.messages.empty(), 30000);
    QVERIFY2(world_->prompts.Only().text.contains(Ko("비밀번호를 바꾸었습니다")),
             qPrintable(world_->prompts.Only().text));
    QTRY_VERIFY(!alive || !alive->isVisible());

    // This PC goes on; the other one is out.
    QVERIFY(direct_.Call(Op::GetCategoryList, {}).starts_with("OK"));
    QCOMPARE(AskAs(otherPc_), std::string(kAnswerNoSession));
    // The local copy opens with the new password, not the old one.
    SessionOfflineCopy()->Flush();
    QCOMPARE(OpenOfflineCopy(copyFile_, kNewPassword, user_, baseUrl_).problem, CopyProblem::None);
    QCOMPARE(OpenOfflineCopy(copyFile_, kPassword, user_, baseUrl_).problem,
             CopyProblem::WrongPassword);
    // And the service takes the new one.
    QVERIFY(!LoginElsewhere(user_, kNewPassword).empty());
    // LoginElsewhere returns empty on a refused login, and it leaves the jar empty either way.
    QVERIFY(LoginElsewhere(user_, kPassword).empty());
}

void AccountCareTest::theSessionListMarksThisPcAndEndsTheOther() {
    auto* dialog = OpenFromSettings<SessionListDialog>("cmdSessions");
    QVERIFY(dialog != nullptr);
    // The list fills from a request; the wait lasts until both sessions are shown.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->Shown().size(), std::size_t{2}, 10000);
    auto* list = Child<QTreeWidget>(*dialog, "lstSessions");
    auto* endSelected = Child<QPushButton>(*dialog, "cmdEndSelectedSession");
    QCOMPARE(list->topLevelItemCount(), 2);
    // The other PC logged in first: it comes first, this PC second.
    QCOMPARE(list->topLevelItem(0)->text(0), Ko("다른 PC"));
    QCOMPARE(list->topLevelItem(1)->text(0), Ko("이 PC"));
    // The server runs locally, so this PC's address is loopback.
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("127.0.0.1"));
    QVERIFY2(list->topLevelItem(1)->text(4).startsWith(Ko("즐겨찾기 ")),
             qPrintable(list->topLevelItem(1)->text(4)));

    // This PC is not ended from here.
    list->setCurrentItem(list->topLevelItem(1));
    // The button is disabled while this PC's own row is selected and enabled for the other PC's.
    QVERIFY(!endSelected->isEnabled());
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(endSelected->isEnabled());
    QTest::mouseClick(endSelected, Qt::LeftButton);
    // After the other session ends, one row is left, and it is marked current.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->Shown().size(), std::size_t{1}, 10000);
    QVERIFY(dialog->Shown().front().current);
    QCOMPARE(list->topLevelItem(0)->text(0), Ko("이 PC"));
    QVERIFY(RequestsSettle(dialog));
    // Ending a session shows no message once its requests settle.
    QVERIFY(world_->prompts.messages.empty());

    QCOMPARE(AskAs(otherPc_), std::string(kAnswerNoSession));
    QVERIFY(direct_.Call(Op::GetCategoryList, {}).starts_with("OK"));
}

void AccountCareTest::everyOtherPcIsLoggedOutAtOnce() {
    // A third session, so that one click has to end two.
    const std::string third = LoginElsewhere(user_, kPassword);
    QVERIFY(!third.empty());
    auto* dialog = OpenFromSettings<SessionListDialog>("cmdSessions");
    QVERIFY(dialog != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->Shown().size(), std::size_t{3}, 10000);
    QTest::mouseClick(Child<QPushButton>(*dialog, "cmdEndOtherSessions"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->Shown().size(), std::size_t{1}, 10000);
    QVERIFY(RequestsSettle(dialog));
    // Once only this PC is left, there is nothing to end and the button is disabled.
    QVERIFY(!Child<QPushButton>(*dialog, "cmdEndOtherSessions")->isEnabled());
    QCOMPARE(AskAs(otherPc_), std::string(kAnswerNoSession));
    QCOMPARE(AskAs(third), std::string(kAnswerNoSession));
    QVERIFY(direct_.Call(Op::GetCategoryList, {}).starts_with("OK"));
}

void AccountCareTest::aRemovalNeedsTheTypedIdAndLogsOut() {
    QSignalSpy logout(main_.get(), &frmMain::LogoutRequested);
    auto* dialog = OpenFromSettings<AccountRemovalDialog>("cmdDeleteAccount");
    QVERIFY(dialog != nullptr);
    auto* password = Child<TextBox>(*dialog, "txtRemovalPassword");
    auto* confirm = Child<TextBox>(*dialog, "txtConfirmId");
    auto* remove = Child<QPushButton>(*dialog, "cmdDelete");
    // The delete button stays disabled until the password and a matching id are typed.
    QVERIFY(!remove->isEnabled());
    password->SetText(QString::fromStdString(kPassword));
    // An id with an extra character does not enable it.
    confirm->SetText(QString::fromStdString(user_) + QLatin1Char('x'));
    QVERIFY(!remove->isEnabled());
    // A leading space and upper case do enable it, so the typed id is trimmed and compared without
    // case.
    confirm->SetText(QLatin1Char(' ') + QString::fromStdString(user_).toUpper());
    QVERIFY(remove->isEnabled());
    QVERIFY(AskAs(otherPc_).starts_with("OK"));

    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!world_->prompts.messages.empty(), 30000);
    QVERIFY2(world_->prompts.Only().text.contains(Ko("계정을 삭제했습니다")),
             qPrintable(world_->prompts.Only().text));
    QTRY_COMPARE(logout.count(), 1);

    // Gone at the service, every PC out, the id free; nothing kept here.
    QCOMPARE(AskAs(otherPc_), std::string(kAnswerNoSession));
    // The jar is emptied so the login check below goes out without any session cookie.
    ForgetSessionCookies();
    QCOMPARE(HttpGet(BuildLoginCheckUrl(baseUrl_, user_, kPassword)), std::string("NO ID"));
    QVERIFY(!std::filesystem::exists(copyFile_));
    QVERIFY(SessionOfflineCopy() == nullptr);
    QCOMPARE(Settings().SavedId, std::string());
    // Adding the same id again succeeds, so the server freed it.
    QCOMPARE(HttpGet(BuildAddUserUrl(baseUrl_, user_, kNewPassword)), std::string("OK"));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::AccountCareTest)
#include "tst_account_care.moc"
