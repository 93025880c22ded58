// The login form against a scripted service: every answer, the checks before
// the request, the remembered id, focus and keys, and the window while the
// request runs.
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <future>
#include <memory>

#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "app_core/service_address.h"
#include "app_core/settings_codec.h"
#include "gui_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/md5.h"
#include "stub_server.h"

namespace fav::testing {

// Drives the login dialog frmLogin against StubServer handlers that choose the service's answer,
// then checks the messages recorded in world.prompts, the Session and Settings state, focus,
// visibility and the requests the stub received. Each slot builds its own GuiWorld, points
// world.context.service at a stub's base URL, shows the form through ShownForm, fills the boxes
// with Type or key clicks and clicks imgOK. It then waits on RequestsSettle before it inspects
// anything. Slots that keep a request open make the handler wait on a shared future. A 5 ms QTimer
// acts once the request has arrived, so the window is observed while the login is still running. A
// Release declared after its stub frees the held answer before the stub is destroyed.
class LoginFormTest final : public QObject {
    Q_OBJECT

private slots:
    void answersOfTheService_data();
    void answersOfTheService();
    void wrongAddressIsNamedAndCorrectedAtTheLogin_data();
    void wrongAddressIsNamedAndCorrectedAtTheLogin();
    void passwordCheckNamesAWrongAddressOnly();
    void emptyFieldsAreRefusedWithoutARequest_data();
    void emptyFieldsAreRefusedWithoutARequest();
    void requestCarriesTheNormalizedIdAndTheKey();
    void savedIdRules_data();
    void savedIdRules();
    void savedIdIsFilledInOnFirstActivationOnly();
    void enterMovesOnAndSubmits();
    void keysReachAPrefilledFormWithoutAClick();
    void escapeClosesWithoutLogin();
    void windowPaintsAndRefusesInputWhileTheRequestRuns();
    void cancelAbandonsTheLoginUnderWay_data();
    void cancelAbandonsTheLoginUnderWay();
    void staysOnTop();
};

namespace {

// Releases a held answer; at the latest when it goes, so a stub server
// declared before it can stop even when a check failed early.
class Release final {
public:
    // The promise is held by reference, so it must outlive this object; in
    // cancelAbandonsTheLoginUnderWay it is declared just before the Release.
    explicit Release(std::promise<void>& promise) : promise_(promise) {}
    // Calling Now from the destructor frees a handler still blocked in wait(), so the stub
    // declared earlier can finish in its own destructor even after a failed check returned from
    // the slot.
    ~Release() { Now(); }
    void Now() {
        // done_ keeps the value from being set twice: std::promise::set_value throws
        // std::future_error on a second call, which an explicit Now followed by destruction would
        // otherwise cause.
        if (!done_)
            promise_.set_value();
        done_ = true;
    }

private:
    std::promise<void>& promise_;
    bool done_ = false;
};

// Shows the form and waits until the window is exposed, so that clicks and keys sent afterwards
// land on a mapped window.
struct ShownForm {
    explicit ShownForm(GuiWorld& world) : form(world.context) {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    // The only member, built in the initializer list before the constructor body shows it; it is
    // destroyed with the ShownForm at the end of the slot's scope.
    frmLogin form;
};

// Sets both boxes through SetText with no key events; the tests that depend on keyboard handling
// type with QTest::keyClicks instead.
void Type(frmLogin& form, const QString& id, const QString& password) {
    Child<TextBox>(form, "txtID")->SetText(id);
    Child<TextBox>(form, "txtPwd")->SetText(password);
}

}  // namespace

// One row per answer body. When connect is false, no stub address is assigned to the service. An
// empty message with icon 0 marks the only row that must log in.
void LoginFormTest::answersOfTheService_data() {
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("focus");  // the control with the focus afterwards

    // The icons are stored as int so that the column is a plain int, and the slot casts the
    // recorded icon the same way before comparing.
    const int exclamation = static_cast<int>(MessageIcon::Exclamation);
    const int error = static_cast<int>(MessageIcon::Error);
    // The message and focus columns are not read for this row, because the slot returns from the
    // success branch before it reaches them.
    QTest::newRow("OK") << true << QByteArray("OK") << QString() << 0 << QString();
    QTest::newRow("NO ID") << true << QByteArray("NO ID")
                           << Ko("입력하신 아이디는 존재하지 않습니다") << exclamation << "txtID";
    QTest::newRow("NO PWD") << true << QByteArray("NO PWD")
                            << Ko("입력하신 패스워드는 올바르지 않습니다") << exclamation
                            << "txtPwd";
    // Failures that should move nothing expect chkSaveID, which is where the slot puts the focus
    // before the click, so this column proves the focus was left alone.
    QTest::newRow("ERROR") << true << QByteArray("ERROR") << Ko("로그인을 실패 하였습니다") << error
                           << "chkSaveID";
    // No answer at all is a lost connection: the id and password may be right.
    const QString unreachable = Ko("서비스에 연결할 수 없습니다. 네트워크 연결을 확인해 주세요.");
    QTest::newRow("empty answer") << true << QByteArray() << unreachable << error << "chkSaveID";
    // A body outside the known words gets the same generic failure text as plain ERROR.
    QTest::newRow("another failure of the service")
        << true << QByteArray("FAIL") << Ko("로그인을 실패 하였습니다") << error << "chkSaveID";
    // A throttled id and a busy service are not a failed login: the form
    // says why and when to try again.
    QTest::newRow("throttled")
        << true << QByteArray("ERROR too many failed logins, try again in 16 seconds")
        << Ko("틀린 비밀번호로 로그인을 여러 번 시도하여 이 아이디의 로그인이 잠시 막혔습니다. "
              "16초 뒤에 다시 시도해 주세요.")
        << error << "chkSaveID";
    // The throttled row carries the wait of 16 seconds from the answer into the message; the busy
    // answer has no number and its message names none.
    QTest::newRow("busy") << true << QByteArray("ERROR server busy, try again shortly")
                          << Ko("서비스가 지금 너무 바빠 요청을 처리하지 못했습니다. 몇 초 뒤에 "
                                "다시 시도해 주세요.")
                          << error << "chkSaveID";
    // Same message and icon as the empty answer above, reached without any server being asked.
    QTest::newRow("no connection") << false << QByteArray() << unreachable << error << "chkSaveID";
}

void LoginFormTest::answersOfTheService() {
    QFETCH(bool, connect);
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(QString, focus);

    GuiWorld world;
    // The stub is built for every row, and only the assignment below depends on connect, so the
    // rows differ in nothing else.
    StubServer server(Always(answer.toStdString()));
    // Left unassigned for the no connection row, whose expected message is the one for an
    // unreachable service.
    if (connect)
        world.context.service = JobServiceClient(server.baseUrl());
    ShownForm shown(world);
    frmLogin& form = shown.form;
    // Starts true and is overwritten each time a message is shown, so the failure rows prove
    // lblLoading was already hidden when the message appeared.
    bool loadingShownWithMessage = true;
    world.prompts.onMessage = [&](const ShownMessage&) {
        loadingShownWithMessage = Child<QLabel>(form, "lblLoading")->isVisible();
    };
    Type(form, "alice", "secret");
    Child<QCheckBox>(form, "chkSaveID")->setFocus();  // where the focus stays when nothing moves it

    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    // Every check below reads state that exists only after the answer, so they wait until
    // RequestsSettle(&form) reports true.
    QVERIFY(RequestsSettle(&form));

    // Success: no message, the dialog accepted and hidden, the session logged in under the typed
    // id, and Activated() false.
    if (message.isEmpty()) {
        QVERIFY(world.prompts.messages.empty());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
        QVERIFY(Session().IsLoggedIn);
        QCOMPARE(Session().CurrentUserId, std::string("alice"));
        QVERIFY(!form.Activated());
        return;
    }
    // Each failure row shows exactly one message.
    QCOMPARE(world.prompts.messages.size(), std::size_t{1});
    QCOMPARE(world.prompts.Only().text, message);
    QCOMPARE(static_cast<int>(world.prompts.Only().icon), icon);
    QVERIFY2(!loadingShownWithMessage, "lblLoading is hidden before the message");
    QVERIFY(form.isVisible());
    QVERIFY(Child<ImageButton>(form, "imgOK")->isEnabled());
    QVERIFY(!Child<QLabel>(form, "lblLoading")->isVisible());
    QVERIFY(!Session().IsLoggedIn);
    QVERIFY(Session().CurrentUserId.empty());
    // Maps the focus column to a widget; any value other than txtID or txtPwd means chkSaveID.
    QWidget* expected = focus == "txtID" ? static_cast<QWidget*>(Child<TextBox>(form, "txtID"))
                        : focus == "txtPwd"
                            ? static_cast<QWidget*>(Child<TextBox>(form, "txtPwd"))
                            : static_cast<QWidget*>(Child<QCheckBox>(form, "chkSaveID"));
    QCOMPARE(form.focusWidget(), expected);
    // A wrong password is left fully selected, from 0 for 6 characters (the length of secret), so
    // the next keystroke replaces it.
    if (focus == "txtPwd") {
        QCOMPARE(Child<TextBox>(form, "txtPwd")->SelStart(), 0);
        QCOMPARE(Child<TextBox>(form, "txtPwd")->SelLength(), 6);
    }
    // The session key is the typed id's, whatever the answer.
    QCOMPARE(Session().SessionCipherKey, DeriveSessionKey("alice"));
}

// An address that answers, but not as the service (a web server's 404 page,
// another site, a text in no words of the service) is named as a wrong
// address with the box to correct it, never as a wrong id or password; the
// login then goes to the corrected address, kept for later starts.
void LoginFormTest::wrongAddressIsNamedAndCorrectedAtTheLogin_data() {
    // Each row pairs an HTTP status with a body that is not one of the service's answers. That
    // includes 200 with lower-case ok, so the expected words must match in case too.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("404 page of a web server")
        << 404
        << QByteArray(
               "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
               "<body><h1>Not Found</h1></body></html>");
    QTest::newRow("404 in plain words") << 404 << QByteArray("404 page not found");
    QTest::newRow("another site's page") << 200 << QByteArray("<html><body>Welcome</body></html>");
    QTest::newRow("a framework's refusal") << 404 << QByteArray("Cannot GET /login_check.vkp");
    QTest::newRow("lower case ok") << 200 << QByteArray("ok");
    QTest::newRow("a proxy's error page") << 502 << QByteArray("<html>502 Bad Gateway</html>");
}

void LoginFormTest::wrongAddressIsNamedAndCorrectedAtTheLogin() {
    QFETCH(int, status);
    QFETCH(QByteArray, answer);

    GuiWorld world;
    world.context.serviceAddress.file = world.path("service.ini");
    StubServer wrong(Always(answer.toStdString(), status));
    // Atomic because the handler reads it while the slot writes it between attempts.
    std::atomic<bool> passwordRight{false};
    StubServer right([&passwordRight](const std::string& target) {
        // version.dat is answered apart from the login, with BuildAppVersion(); every other target
        // gets the login answer, NO PWD until passwordRight turns true.
        if (target == "/version.dat")
            return StubAnswer{200, BuildAppVersion()};
        return StubAnswer{200, passwordRight ? "OK" : "NO PWD"};
    });
    world.context.service = JobServiceClient(wrong.baseUrl());
    ShownForm shown(world);
    frmLogin& form = shown.form;
    // The form must be the active window, so QApplication::focusWidget() below reads the focus of
    // a real active window.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Type(form, "alice", "secret");
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&form));

    QVERIFY2(world.prompts.messages.empty(), "no box to click away: the form itself says it");
    auto* reason = Child<QLabel>(form, "lblReason");
    QVERIFY(reason->isVisible());
    QVERIFY2(reason->text().startsWith(Ko("서비스 주소가 맞지 않습니다.")),
             qPrintable(reason->text()));
    // The reason names the address that was tried, wrong.baseUrl().
    QVERIFY(reason->text().contains(QString::fromStdString(wrong.baseUrl())));
    QVERIFY(!reason->text().contains(Ko("로그인을 실패")));
    auto* address = Child<TextBox>(form, "txtServiceUrl");
    QVERIFY(address->isVisible());
    // The address box takes the focus with its whole text selected, so the keyClicks below replace
    // the old address and leave only right.baseUrl() in it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(address));
    QCOMPARE(address->SelLength(), address->Text().size());
    QVERIFY(!Session().IsLoggedIn);
    QVERIFY(Child<ImageButton>(form, "imgOK")->isEnabled());
    // The typed password is kept for the retry.
    QCOMPARE(Child<TextBox>(form, "txtPwd")->Text(), QString("secret"));
    // The box and the rest of the form fit the window.
    QVERIFY(form.rect().contains(QRect(address->mapTo(&form, QPoint(0, 0)), address->size())));
    // The box is mapped through mapTo, so the check holds whether or not it is a direct child of
    // the form; imgOK is compared by its geometry.
    QVERIFY(form.rect().contains(Child<ImageButton>(form, "imgOK")->geometry()));

    // Corrected right there; the login goes to the new address. A wrong
    // password there is the service's answer: told as such, the address no
    // longer doubted.
    QTest::keyClicks(address, QString::fromStdString(right.baseUrl()));
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&form));
    // The retry reaches the service, whose wrong-password text is now shown as an ordinary
    // message, and the reason label disappears.
    QCOMPARE(world.prompts.Only().text, Ko("입력하신 패스워드는 올바르지 않습니다"));
    QVERIFY(!reason->isVisible());
    // The corrected address is already in use after the first retry, before any login has
    // succeeded.
    QCOMPARE(world.context.service.BaseUrl(), right.baseUrl());
    world.prompts.Clear();
    passwordRight = true;
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&form));
    // Polls because hiding the form may come after the settled request.
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(Session().IsLoggedIn);
    QCOMPARE(world.context.service.BaseUrl(), right.baseUrl());
    // The corrected address is stored in service.ini and read back here through
    // LoadServiceAddress.
    QCOMPARE(LoadServiceAddress(world.context.serviceAddress.file), right.baseUrl());
    // The wrong stub saw only the first login; every retry went to right.
    QCOMPARE(wrong.targets().size(), std::size_t{1});
    const std::vector<std::string> asked = right.targets();
    // right may also have been asked for version.dat, so the login is found with any_of by its
    // prefix, which carries the normalized id.
    QVERIFY(std::any_of(asked.begin(), asked.end(), [](const std::string& target) {
        return target.starts_with("/login_check.vkp?id=alice&");
    }));
}

// The site editor's check of the session user's password keeps the session's
// address: the form says the address is wrong and offers no box.
void LoginFormTest::passwordCheckNamesAWrongAddressOnly() {
    GuiWorld world;
    world.context.serviceAddress.file = world.path("service.ini");
    StubServer wrong(Always("<html>404</html>", 404));
    world.context.service = JobServiceClient(wrong.baseUrl());
    // A session logged in as alice is set before the form exists, for a check of the current
    // user's password.
    Session().IsLoggedIn = true;
    Session().CurrentUserId = "alice";
    ShownForm shown(world);
    // After CheckPasswordOf, only the password is typed; the id box is left to the form.
    shown.form.CheckPasswordOf("alice");
    Child<TextBox>(shown.form, "txtPwd")->SetText("secret");
    QTest::mouseClick(Child<ImageButton>(shown.form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&shown.form));
    QCOMPARE(world.prompts.Only().icon, MessageIcon::Error);
    QVERIFY(world.prompts.Only().text.startsWith(Ko("서비스 주소가 맞지 않습니다.")));
    // In this mode no address box is created at all: findChild returns nullptr.
    QVERIFY(shown.form.findChild<TextBox*>("txtServiceUrl") == nullptr);
    // Nothing is saved or changed: service.ini never appears and the service keeps the wrong base
    // URL.
    QVERIFY(!std::filesystem::exists(world.context.serviceAddress.file));
    QCOMPARE(world.context.service.BaseUrl(), wrong.baseUrl());
}

void LoginFormTest::emptyFieldsAreRefusedWithoutARequest_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusInId");
    // A blank id of spaces counts as no id. A password of blanks is sent as typed, as
    // requestCarriesTheNormalizedIdAndTheKey shows.
    QTest::newRow("no id") << ""
                           << "pw" << Ko("아이디를 입력하세요") << true;
    QTest::newRow("blank id") << "   "
                              << "pw" << Ko("아이디를 입력하세요") << true;
    QTest::newRow("no password") << "alice"
                                 << "" << Ko("패스워드를 입력하세요") << false;
}

void LoginFormTest::emptyFieldsAreRefusedWithoutARequest() {
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, focusInId);

    GuiWorld world;
    StubServer server(Always("OK"));
    world.context.service = JobServiceClient(server.baseUrl());
    ShownForm shown(world);
    Type(shown.form, id, password);
    QTest::mouseClick(Child<ImageButton>(shown.form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&shown.form));

    QCOMPARE(world.prompts.Only().text, message);
    // These refusals use the Information icon, unlike the service failures, which use Exclamation
    // or Error.
    QCOMPARE(world.prompts.Only().icon, MessageIcon::Information);
    // The stub's target list stays empty: the check happens before any request is made.
    QVERIFY(server.targets().empty());
    QCOMPARE(shown.form.focusWidget(),
             focusInId ? static_cast<QWidget*>(Child<TextBox>(shown.form, "txtID"))
                       : Child<TextBox>(shown.form, "txtPwd"));
    QVERIFY(Child<ImageButton>(shown.form, "imgOK")->isEnabled());
    QVERIFY(!Child<QLabel>(shown.form, "lblLoading")->isVisible());
}

void LoginFormTest::requestCarriesTheNormalizedIdAndTheKey() {
    GuiWorld world;
    StubServer server(Always("NO PWD"));
    world.context.service = JobServiceClient(server.baseUrl());
    ShownForm shown(world);
    // Blanks around the id go, capitals are lowered; the password is sent as
    // typed, blanks included.
    Type(shown.form, "  Alice ", "  ");
    QTest::mouseClick(Child<ImageButton>(shown.form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&shown.form));

    // The expected target is rebuilt from the same helpers. The key is derived from the normalized
    // id, the password is encrypted with that key, and Md5Hex is taken over the id, the encrypted
    // password and a fixed suffix.
    const std::string key = DeriveSessionKey("alice");
    const std::string enc = EncryptWithKey(key, "  ");
    // The whole target list is compared, so the login makes exactly one request and no other.
    QCOMPARE(server.targets(),
             std::vector<std::string>{"/login_check.vkp?id=alice&pwd=" + enc +
                                      "&key=" + Md5Hex("alice" + enc + "emqpqtsqvn")});
}

void LoginFormTest::savedIdRules_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("savedBefore");
    QTest::addColumn<QString>("typedId");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("savedAfter");

    // written says whether settingsFile exists afterwards; savedAfter is Settings().SavedId once
    // the request has settled.
    QTest::newRow("checked, none saved: the trimmed lower-case id")
        << true << ""
        << " ALICE " << QByteArray("OK") << true << "alice";
    // While the box stays ticked, a different typed id does not replace the saved one, and no file
    // is written.
    QTest::newRow("checked, another saved: the first stays")
        << true << "alice"
        << "bob" << QByteArray("OK") << false << "alice";
    // Unticking the box forgets the saved id whatever the answer, and writes the empty value to
    // the file.
    QTest::newRow("unchecked, one saved: forgotten even when the login fails")
        << false << "alice"
        << "alice" << QByteArray("NO PWD") << true << "";
    QTest::newRow("unchecked, none saved: nothing written")
        << false << ""
        << "bob" << QByteArray("OK") << false << "";
    // The id is stored before the answer is known, so an ERROR answer still leaves carol saved and
    // written.
    QTest::newRow("checked, none saved, no connection: remembered before the answer")
        << true << ""
        << "carol" << QByteArray("ERROR") << true << "carol";
}

void LoginFormTest::savedIdRules() {
    QFETCH(bool, checked);
    QFETCH(QString, savedBefore);
    QFETCH(QString, typedId);
    QFETCH(QByteArray, answer);
    QFETCH(bool, written);
    QFETCH(QString, savedAfter);

    GuiWorld world;
    StubServer server(Always(answer.toStdString()));
    world.context.service = JobServiceClient(server.baseUrl());
    // Set in Settings() before the form is shown, so it is in place when the form activates.
    Settings().SavedId = savedBefore.toStdString();
    ShownForm shown(world);
    Type(shown.form, typedId, "pw");
    Child<QCheckBox>(shown.form, "chkSaveID")->setChecked(checked);
    QTest::mouseClick(Child<ImageButton>(shown.form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&shown.form));

    QCOMPARE(QString::fromStdString(Settings().SavedId), savedAfter);
    // When nothing is written, each row expects the file to be absent, so every fresh GuiWorld
    // starts without it.
    QCOMPARE(std::filesystem::exists(world.context.settingsFile), written);
    if (written) {
        SettingsRecord stored;
        // Reading it back through LoadSettings checks the stored record as well as the in-memory
        // Settings().
        QVERIFY(LoadSettings(world.context.settingsFile, stored).ok);
        QCOMPARE(QString::fromStdString(stored.SavedId), savedAfter);
    }
}

void LoginFormTest::savedIdIsFilledInOnFirstActivationOnly() {
    GuiWorld world;
    Settings().SavedId = "alice";
    // Built but not shown: Form_Activate is called by hand to drive activation without a window
    // manager.
    frmLogin form(world.context);
    form.Form_Activate();
    QCOMPARE(Child<TextBox>(form, "txtID")->Text(), QString("alice"));
    QVERIFY(Child<QCheckBox>(form, "chkSaveID")->isChecked());
    QCOMPARE(form.focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtPwd")));
    QVERIFY(form.Activated());

    // Back from another window: what the user typed stays.
    Child<TextBox>(form, "txtID")->SetText("bob");
    Child<QCheckBox>(form, "chkSaveID")->setChecked(false);
    // A second activation keeps the id and tick box as the user left them. The focus still goes to
    // txtPwd because the id is not empty.
    form.Form_Activate();
    QCOMPARE(Child<TextBox>(form, "txtID")->Text(), QString("bob"));
    QVERIFY(!Child<QCheckBox>(form, "chkSaveID")->isChecked());
    QCOMPARE(form.focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtPwd")));

    Child<TextBox>(form, "txtID")->SetText("");
    // With the id empty, activation puts the focus in txtID instead.
    form.Form_Activate();
    QCOMPARE(form.focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtID")));

    // Shown for real, the window's activation does the same.
    GuiWorld again;
    Settings().SavedId = "dave";
    ShownForm shown(again);
    shown.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown.form));
    QCOMPARE(Child<TextBox>(shown.form, "txtID")->Text(), QString("dave"));
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(Child<TextBox>(shown.form, "txtPwd")));
    // The focus selects the whole text of the box.
    Child<TextBox>(shown.form, "txtID")->setFocus();
    // 4 is the length of dave, so the whole text is selected.
    QCOMPARE(Child<TextBox>(shown.form, "txtID")->SelLength(), 4);
}

void LoginFormTest::enterMovesOnAndSubmits() {
    GuiWorld world;
    StubServer server(Always("OK"));
    world.context.service = JobServiceClient(server.baseUrl());
    ShownForm shown(world);
    shown.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown.form));
    Child<TextBox>(shown.form, "txtID")->setFocus();
    QTest::keyClicks(Child<TextBox>(shown.form, "txtID"), "alice");
    // Return in txtID moves on to the password, and the keypad Enter in txtPwd submits, so both
    // keys act as Enter.
    QTest::keyClick(Child<TextBox>(shown.form, "txtID"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(Child<TextBox>(shown.form, "txtPwd")));
    QTest::keyClicks(Child<TextBox>(shown.form, "txtPwd"), "pw");
    QTest::keyClick(Child<TextBox>(shown.form, "txtPwd"), Qt::Key_Enter);
    QVERIFY(RequestsSettle(&shown.form));
    QVERIFY(Session().IsLoggedIn);
    // Exactly one request results from the two key presses.
    QCOMPARE(server.targets().size(), std::size_t{1});
}

// The form that returns after an automatic logout holds the id and waits in
// the password box: keys typed there reach it without a click, Enter on the
// "아이디 저장" tick box logs in, and a Space there still ticks it.
void LoginFormTest::keysReachAPrefilledFormWithoutAClick() {
    GuiWorld world;
    StubServer server(Always("OK"));
    world.context.service = JobServiceClient(server.baseUrl());
    Settings().SavedId = "bob";  // another id remembered: the given one stays
    frmLogin form(world.context);
    // PrefillId sets alice before the form is shown, and the saved bob does not replace it on
    // activation.
    form.PrefillId("alice");
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(Child<TextBox>(form, "txtID")->Text(), QString("alice"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtPwd")));
    // The keys go to whatever has the focus, with no click first.
    QTest::keyClicks(QApplication::focusWidget(), "pw");
    QCOMPARE(Child<TextBox>(form, "txtPwd")->Text(), QString("pw"));

    auto* saveId = Child<QCheckBox>(form, "chkSaveID");
    saveId->setChecked(false);
    saveId->setFocus();
    QTest::keyClick(saveId, Qt::Key_Space);
    QVERIFY(saveId->isChecked());
    // Return on the tick box submits and does not toggle it back; Space above still toggles it on.
    QTest::keyClick(saveId, Qt::Key_Return);
    QVERIFY(saveId->isChecked());
    QVERIFY(RequestsSettle(&form));
    QVERIFY(Session().IsLoggedIn);
    QCOMPARE(Session().CurrentUserId, std::string("alice"));
    QCOMPARE(server.targets().size(), std::size_t{1});
}

void LoginFormTest::escapeClosesWithoutLogin() {
    // For form, the key goes to the dialog itself rather than to a text box.
    for (const char* control : {"txtID", "txtPwd", "form"}) {
        GuiWorld world;
        ShownForm shown(world);
        QWidget* target = QByteArray(control) == "txtID"
                              ? static_cast<QWidget*>(Child<TextBox>(shown.form, "txtID"))
                          : QByteArray(control) == "txtPwd"
                              ? static_cast<QWidget*>(Child<TextBox>(shown.form, "txtPwd"))
                              : &shown.form;
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY2(!shown.form.isVisible(), control);
        QCOMPARE(shown.form.result(), int(QDialog::Rejected));
        QVERIFY(!Session().IsLoggedIn);
        QVERIFY(!shown.form.Activated());
    }
    // Button 0 is imgCancel and 1 is imgExit; both close the form without logging in.
    for (int button = 0; button < 2; ++button) {
        GuiWorld world;
        ShownForm shown(world);
        QTest::mouseClick(button == 0 ? Child<ImageButton>(shown.form, "imgCancel")
                                      : Child<ImageButton>(shown.form, "imgExit"),
                          Qt::LeftButton);
        QVERIFY(!shown.form.isVisible());
        QVERIFY(!Session().IsLoggedIn);
    }
}

void LoginFormTest::windowPaintsAndRefusesInputWhileTheRequestRuns() {
    GuiWorld world;
    // Holds the stub's answer until the timer has inspected the form in the middle of the request.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> arrived{false};
    // The handler marks the arrival, then blocks on the shared future; the GUI thread's timer must
    // keep firing meanwhile.
    StubServer server([released, &arrived](const std::string&) {
        arrived = true;
        released.wait();
        return StubAnswer{200, "NO PWD"};
    });
    world.context.service = JobServiceClient(server.baseUrl());
    ShownForm shown(world);
    frmLogin& form = shown.form;
    Type(form, "alice", "pw");

    // Once the request has reached the service, this thread's event loop must
    // still run (this timer fires) while it refuses the user's input; only
    // the cancel controls stay usable (see cancelAbandonsTheLoginUnderWay).
    bool loadingVisible = false, okDisabled = false, stillOpen = false;
    QTimer poll;
    poll.setInterval(5);
    // Runs in the form's event loop and acts once, after the arrival, stopping the timer before
    // any input so it does not fire again during the clicks.
    connect(&poll, &QTimer::timeout, &form, [&] {
        if (!arrived)
            return;
        poll.stop();
        loadingVisible = Child<QLabel>(form, "lblLoading")->isVisible();
        okDisabled = !Child<ImageButton>(form, "imgOK")->isEnabled();
        // The new-user and minimize clicks, the typing in txtID and Return in txtPwd must all be
        // dropped. Afterwards the form must be visible, not minimized, and still hold alice.
        QTest::mouseClick(Child<ImageButton>(form, "imgNewUser"), Qt::LeftButton);
        QTest::mouseClick(Child<ImageButton>(form, "imgMin"), Qt::LeftButton);
        QTest::keyClicks(Child<TextBox>(form, "txtID"), "xyz");
        QTest::keyClick(Child<TextBox>(form, "txtPwd"), Qt::Key_Return);
        stillOpen = form.isVisible() && !form.isMinimized() &&
                    Child<TextBox>(form, "txtID")->Text() == "alice";
        // Released only after these checks, so all of them run while the request is open;
        // set_value runs once because the timer was stopped above.
        release.set_value();
    });
    poll.start();
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&form));

    QVERIFY(loadingVisible);
    QVERIFY(okDisabled);
    QVERIFY2(stillOpen, "clicks and keys during the request are dropped");
    QVERIFY(form.isVisible());
    QCOMPARE(world.prompts.Only().text, Ko("입력하신 패스워드는 올바르지 않습니다"));
    // One request, even though Return was pressed in txtPwd during the wait.
    QCOMPARE(server.targets().size(), std::size_t{1});
    QVERIFY(Child<ImageButton>(form, "imgOK")->isEnabled());
}

void LoginFormTest::cancelAbandonsTheLoginUnderWay_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("cancel button") << "imgCancel";
    QTest::newRow("close button") << "imgExit";
    QTest::newRow("escape") << "escape";
}

void LoginFormTest::cancelAbandonsTheLoginUnderWay() {
    QFETCH(QString, way);
    GuiWorld world;
    std::atomic<bool> arrived{false};
    // Set only after the handler is released, so a false value after the click shows the form
    // stopped waiting without the answer.
    std::atomic<bool> answered{false};
    // The service would log the user in, but only after the user gave up.
    std::promise<void> held;
    const std::shared_future<void> released = held.get_future().share();
    // Captures arrived and answered by reference and released by value; the Release below frees
    // the handler before slow is destroyed.
    StubServer slow([&, released](const std::string&) {
        arrived = true;
        released.wait();
        answered = true;
        return StubAnswer{200, "OK"};
    });
    Release release(held);
    // Every copy of this client holds `inUse`: once the form's own copy is
    // replaced, the last one goes with the abandoned job, after everything
    // the job handed to the window's thread.
    auto inUse = std::make_shared<int>(0);
    // Observes the shared int without keeping it alive; expired() becomes true once the last
    // client copy holding it is gone.
    const std::weak_ptr<int> jobHoldsClient = inUse;
    // The fetcher owns inUse and uses HttpGet for the request; the int only counts the copies of
    // the client.
    world.context.service =
        ServiceClient(slow.baseUrl(),
                      [inUse = std::move(inUse)](const std::string& url) { return HttpGet(url); });
    ShownForm shown(world);
    frmLogin& form = shown.form;
    Type(form, "alice", "pw");

    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &form, [&] {
        if (!arrived)
            return;
        poll.stop();
        // The way column chooses Escape in txtPwd, imgCancel or imgExit.
        if (way == "escape")
            QTest::keyClick(Child<TextBox>(form, "txtPwd"), Qt::Key_Escape);
        else
            QTest::mouseClick(way == "imgCancel" ? Child<ImageButton>(form, "imgCancel")
                                                 : Child<ImageButton>(form, "imgExit"),
                              Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    // The settle returns while the handler is still blocked, since answered is checked false right
    // after.
    QVERIFY(RequestsSettle(&form));

    // The click returned without the answer: the request was given up.
    QVERIFY(!answered);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(world.prompts.messages.empty());
    QVERIFY(!Session().IsLoggedIn);

    // The late "OK" changes nothing: the job has ended and what it handed
    // to the window's thread has been delivered before the marker.
    world.context.service = JobServiceClient(slow.baseUrl());
    release.Now();
    QTRY_VERIFY(answered);
    // Allows 20 seconds for the job to finish its HTTP call and drop its copy of the client.
    QTRY_VERIFY_WITH_TIMEOUT(jobHoldsClient.expired(), 20000);
    bool flushed = false;
    // A call queued now runs after anything the job queued to the form earlier, so flushed turning
    // true means those deliveries have already run.
    QMetaObject::invokeMethod(
        &form, [&flushed] { flushed = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(flushed);
    // The late OK neither logged in, set a user id, nor showed a message.
    QVERIFY(!Session().IsLoggedIn);
    QVERIFY(Session().CurrentUserId.empty());
    QVERIFY(world.prompts.messages.empty());
}

void LoginFormTest::staysOnTop() {
    GuiWorld world;
    frmLogin form(world.context);
    // The dialog is frameless and kept above other windows.
    QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(form.windowTitle(), Ko("즐겨찾기 로그인"));
    // The boxes accept 32 characters for the id and 20 for the password; only the password is
    // masked, with '*'.
    QCOMPARE(Child<TextBox>(form, "txtID")->MaxLength(), 32);
    QCOMPARE(Child<TextBox>(form, "txtPwd")->MaxLength(), 20);
    QCOMPARE(Child<TextBox>(form, "txtPwd")->PasswordChar(), QChar('*'));
    QVERIFY(Child<TextBox>(form, "txtID")->PasswordChar().isNull());
    QCOMPARE(Child<QCheckBox>(form, "chkSaveID")->text(), Ko("아이디 저장"));
    QCOMPARE(Child<QLabel>(form, "lblLoading")->text(), Ko("로그인중..."));
    // isHidden rather than isVisible: the form is never shown here, so isVisible would be false
    // for every child anyway.
    QVERIFY(Child<QLabel>(form, "lblLoading")->isHidden());
}

}  // namespace fav::testing

// QTEST_MAIN creates the application object that GUI tests need and runs every private slot; the
// moc include supplies the meta-object for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(fav::testing::LoginFormTest)
#include "tst_login_form.moc"
