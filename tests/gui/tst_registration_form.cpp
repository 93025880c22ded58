// The registration form: its checks and messages, the add_user request, and
// the hand-over of the new account to the login form.
#include <QTest>

#include "app/frm_login.h"
#include "app/frm_new_user.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "gui_test_support.h"
#include "service/cipher.h"
#include "service/md5.h"
#include "stub_server.h"

namespace fav::testing {

// Each slot builds its own GuiWorld, so session, settings and recorded prompts do not carry over
// between cases.
class RegistrationFormTest final : public QObject {
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void requestCarriesTheNormalizedIdAndTheKey();
    void successFillsTheLoginForm();
    void cancelLeavesTheLoginFormAsItWas();
    void enterMovesOnAndSubmits();
    void escapeAndButtonsClose();
};

// The connect column says whether the service client is pointed at the stub. The answer column is
// the stub's reply. focus names the widget expected to hold the focus, or is empty to skip that
// check. requested says whether the form should get as far as sending a request.
void RegistrationFormTest::refusals_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("requested");

    const int information = static_cast<int>(MessageIcon::Information);
    const int error = static_cast<int>(MessageIcon::Error);
    const QString failed = Ko("사용자 등록 실패. 이미 존재하는 아이디일 수 있습니다.");
    // No answer at all is a lost connection, not a taken id.
    const QString unreachable = Ko("서비스에 연결할 수 없습니다. 네트워크 연결을 확인해 주세요.");
    QTest::newRow("no id") << ""
                           << "pw"
                           << "pw" << true << QByteArray("OK") << Ko("아이디를 입력해주세요")
                           << information << "txtID" << false;
    // An id of only blanks counts as no id, so the id is trimmed before it is checked.
    QTest::newRow("blank id") << "   "
                              << "pw"
                              << "pw" << true << QByteArray("OK") << Ko("아이디를 입력해주세요")
                              << information << "txtID" << false;
    QTest::newRow("no password") << "bob"
                                 << ""
                                 << "" << true << QByteArray("OK") << Ko("패스워드를 입력해주세요")
                                 << information << "txtPwd" << false;
    // Secret against secret is refused, so the confirmation comparison is case-sensitive.
    QTest::newRow("confirmation differs")
        << "bob"
        << "Secret"
        << "secret" << true << QByteArray("OK") << Ko("패스워드를 정확하게 다시 입력해주세요")
        << information << "txtPwdCheck" << false;
    // EXIST and ERROR both give the same failure message with the error icon.
    QTest::newRow("id taken") << "bob"
                              << "pw"
                              << "pw" << true << QByteArray("EXIST") << failed << error << ""
                              << true;
    QTest::newRow("ERROR") << "bob"
                           << "pw"
                           << "pw" << true << QByteArray("ERROR") << failed << error << "" << true;
    // An empty reply from a reachable stub is reported like a failed connection, not like a taken
    // id.
    QTest::newRow("empty answer") << "bob"
                                  << "pw"
                                  << "pw" << true << QByteArray() << unreachable << error << ""
                                  << true;
    // Without connect, the service stays as GuiWorld set it and the stub receives nothing. The
    // expected request count is therefore zero even though requested is true.
    QTest::newRow("no connection")
        << "bob"
        << "pw"
        << "pw" << false << QByteArray() << unreachable << error << "" << true;
}

void RegistrationFormTest::refusals() {
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, connect);
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(QString, focus);
    QFETCH(bool, requested);

    GuiWorld world;
    // The stub's reply to the form's request is built from the row's answer.
    StubServer server(Always(answer.toStdString()));
    if (connect)
        world.context.service = JobServiceClient(server.baseUrl());
    frmNewUser form(world.context);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Child<TextBox>(form, "txtID")->SetText(id);
    Child<TextBox>(form, "txtPwd")->SetText(password);
    Child<TextBox>(form, "txtPwdCheck")->SetText(confirmation);
    bool okDisabledDuringMessage = false;
    // The handler runs while the message is up. The OK button must be disabled then and enabled
    // again once the message has closed.
    world.prompts.onMessage = [&](const ShownMessage&) {
        okDisabledDuringMessage = !Child<ImageButton>(form, "imgOK")->isEnabled();
    };
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    // The checks below assume every request the click started has finished.
    QVERIFY(RequestsSettle(&form));

    QCOMPARE(world.prompts.Only().text, message);
    QCOMPARE(static_cast<int>(world.prompts.Only().icon), icon);
    QVERIFY(okDisabledDuringMessage);
    QVERIFY(Child<ImageButton>(form, "imgOK")->isEnabled());
    QVERIFY(form.isVisible());
    // The stub records one request only when the client points at it and the input passed the
    // local checks.
    QCOMPARE(server.targets().size(), std::size_t(connect && requested ? 1 : 0));
    if (focus == "txtID")
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtID")));
    if (focus == "txtPwd")
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtPwd")));
    if (focus == "txtPwdCheck")
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtPwdCheck")));
    // A refused registration leaves the session logged out, with no current user.
    QVERIFY(!Session().IsLoggedIn);
    QVERIFY(Session().CurrentUserId.empty());
}

// The stub replies NO, yet the request is still sent. This case checks only what the request
// carries.
void RegistrationFormTest::requestCarriesTheNormalizedIdAndTheKey() {
    GuiWorld world;
    StubServer server(Always("NO"));
    world.context.service = JobServiceClient(server.baseUrl());
    frmNewUser form(world.context);
    // The blanks around " Bob " are trimmed and the id is lower-cased to bob. The password's inner
    // blank in "p w" is kept.
    Child<TextBox>(form, "txtID")->SetText(" Bob ");
    Child<TextBox>(form, "txtPwd")->SetText("p w");
    Child<TextBox>(form, "txtPwdCheck")->SetText("p w");
    form.imgOK_Click();
    QVERIFY(RequestsSettle(&form));

    // The key comes from the normalized id. The pwd field is the password encrypted with that key.
    // The key field is the MD5 hex of the id, the encrypted password and a fixed suffix.
    const std::string key = DeriveSessionKey("bob");
    const std::string enc = EncryptWithKey(key, "p w");
    QCOMPARE(server.targets(), std::vector<std::string>{"/add_user.vkp?id=bob&pwd=" + enc +
                                                        "&key=" + Md5Hex("bob" + enc + "vzyiwnb")});
    // Registering leaves the derived key as the session's cipher key.
    QCOMPARE(Session().SessionCipherKey, key);
}

void RegistrationFormTest::successFillsTheLoginForm() {
    GuiWorld world;
    StubServer server(Always("OK"));
    world.context.service = JobServiceClient(server.baseUrl());
    // The saved id is set beforehand, so the check at the end shows registering does not overwrite
    // it.
    Settings().SavedId = "alice";
    frmLogin login(world.context);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));

    bool loginDroppedItsTopState = false, newUserButtonDisabled = false;
    // The callback runs with the registration form up modally over the login form. It records the
    // login form's state, fills in the fields and clicks OK.
    WhenModal([&](QWidget* modal) {
        auto* form = qobject_cast<frmNewUser*>(modal);
        QVERIFY(form != nullptr);
        loginDroppedItsTopState = !login.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        newUserButtonDisabled = !Child<ImageButton>(login, "imgNewUser")->isEnabled();
        QCOMPARE(form->parentWidget(), static_cast<QWidget*>(&login));
        Child<TextBox>(*form, "txtID")->SetText("  NewUser ");
        Child<TextBox>(*form, "txtPwd")->SetText("Pw 1");
        Child<TextBox>(*form, "txtPwdCheck")->SetText("Pw 1");
        QTest::mouseClick(Child<ImageButton>(*form, "imgOK"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<ImageButton>(login, "imgNewUser"), Qt::LeftButton);
    // The registration's command ends once the form has closed.
    QTRY_VERIFY(Child<ImageButton>(login, "imgNewUser")->isEnabled());

    // The success message quotes the normalized id, newuser, not the typed "  NewUser ".
    QCOMPARE(world.prompts.Only().text,
             Ko("회원 가입이 완료되었습니다. 아이디 \"newuser\"(으)로 로그인해 주세요."));
    QCOMPARE(world.prompts.Only().icon, MessageIcon::Information);
    // The login form receives the normalized id and the password exactly as typed.
    QCOMPARE(Child<TextBox>(login, "txtID")->Text(), QString("newuser"));
    QCOMPARE(Child<TextBox>(login, "txtPwd")->Text(), QString("Pw 1"));
    // The focus waits in the password, selected: Enter logs in, and typing
    // replaces it instead of adding to it.
    auto* password = Child<TextBox>(login, "txtPwd");
    QCOMPARE(login.focusWidget(), static_cast<QWidget*>(password));
    // A selection length of 4 is all of "Pw 1", so the typed "Pw 2" replaces it.
    QCOMPARE(password->SelLength(), 4);
    QTest::keyClicks(password, "Pw 2");
    QCOMPARE(password->Text(), QString("Pw 2"));
    QVERIFY(loginDroppedItsTopState);
    QVERIFY(login.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(newUserButtonDisabled);
    QVERIFY(Child<ImageButton>(login, "imgNewUser")->isEnabled());
    QVERIFY(login.isVisible());
    // Registering is not logging in.
    QVERIFY(!Session().IsLoggedIn);
    QVERIFY(Session().CurrentUserId.empty());
    QCOMPARE(Settings().SavedId, std::string("alice"));
    QCOMPARE(server.targets().size(), std::size_t{1});
}

void RegistrationFormTest::cancelLeavesTheLoginFormAsItWas() {
    GuiWorld world;
    frmLogin login(world.context);
    login.show();
    Child<TextBox>(login, "txtID")->SetText("kept");
    // No stub is attached here. Cancel must close the form without touching the login form's id
    // field.
    WhenModal([](QWidget* modal) {
        auto* form = qobject_cast<frmNewUser*>(modal);
        QVERIFY(form != nullptr);
        Child<TextBox>(*form, "txtID")->SetText("other");
        QTest::mouseClick(Child<ImageButton>(*form, "imgCancel"), Qt::LeftButton);
    });
    login.imgNewUser_Click();
    QTRY_VERIFY(Child<ImageButton>(login, "imgNewUser")->isEnabled());
    QCOMPARE(Child<TextBox>(login, "txtID")->Text(), QString("kept"));
    // The login form is back on top once the registration form has closed.
    QVERIFY(login.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void RegistrationFormTest::enterMovesOnAndSubmits() {
    GuiWorld world;
    StubServer server(Always("OK"));
    world.context.service = JobServiceClient(server.baseUrl());
    frmNewUser form(world.context);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The id field has the focus as soon as the form is active.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtID")));
    QTest::keyClicks(Child<TextBox>(form, "txtID"), "bob");
    QTest::keyClick(Child<TextBox>(form, "txtID"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Child<TextBox>(form, "txtPwd")));
    QTest::keyClicks(Child<TextBox>(form, "txtPwd"), "pw");
    QTest::keyClick(Child<TextBox>(form, "txtPwd"), Qt::Key_Return);
    // With the confirmation still empty, the focus ends in the confirmation field and no request
    // is sent.
    QVERIFY(RequestsSettle(&form));
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(Child<TextBox>(form, "txtPwdCheck")));
    QVERIFY(server.targets().empty());
    QTest::keyClicks(Child<TextBox>(form, "txtPwdCheck"), "pw");
    // Return in the last field submits. The stub's OK accepts the dialog, with the normalized id
    // as RegisteredId.
    QTest::keyClick(Child<TextBox>(form, "txtPwdCheck"), Qt::Key_Return);
    QVERIFY(RequestsSettle(&form));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.RegisteredId(), QString("bob"));
    QCOMPARE(server.targets().size(), std::size_t{1});
}

void RegistrationFormTest::escapeAndButtonsClose() {
    // The first way is Escape in a field, the second the Cancel button, the third the Close
    // button. Each must hide the form with a Rejected result.
    for (int way = 0; way < 3; ++way) {
        GuiWorld world;
        frmNewUser form(world.context);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (way == 0)
            QTest::keyClick(Child<TextBox>(form, "txtPwd"), Qt::Key_Escape);
        else
            QTest::mouseClick(way == 1 ? Child<ImageButton>(form, "imgCancel")
                                       : Child<ImageButton>(form, "imgClose"),
                              Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }
    GuiWorld world;
    frmNewUser form(world.context);
    QCOMPARE(form.windowTitle(), Ko("사용자 등록"));
    // The id takes at most 32 characters and the confirmation at most 20. The confirmation is
    // masked with '*'.
    QCOMPARE(Child<TextBox>(form, "txtID")->MaxLength(), 32);
    QCOMPARE(Child<TextBox>(form, "txtPwdCheck")->MaxLength(), 20);
    QCOMPARE(Child<TextBox>(form, "txtPwdCheck")->PasswordChar(), QChar('*'));
}

}  // namespace fav::testing

// QTEST_MAIN creates the QApplication and runs each slot, with its data rows, in order.
QTEST_MAIN(fav::testing::RegistrationFormTest)
#include "tst_registration_form.moc"
