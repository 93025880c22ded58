// The client against the reference server, as a new user meets it: register,
// log in, see the main window, quit; the next start remembers the id and the
// window.
#include <QCheckBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/frm_login.h"
#include "app/frm_new_user.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "app_core/settings_codec.h"
#include "gui_test_support.h"
#include "main/frm_main.h"
#include "reference_server.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/session_state.h"
#include "session/session_controller.h"
#include "session/startup.h"

namespace fav::testing {

// Tests drive the client program against a reference server process that initTestCase starts once
// and cleanupTestCase stops. Each test builds a GuiWorld, whose folder becomes the client's home
// through FAVORITE_HOME. Dialogs are answered by handlers registered with WhenModal before the
// call that shows them, so the scripted typing and clicks reach each form once it is up.
// Settings() and Session() are process-wide records that outlive a ClientProgram. A test that
// starts the program twice clears them in between, so the second start can only learn the saved id
// and window geometry from the files left in the world's folder.
class EndToEndTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void newUserRegistersLogsInAndIsRememberedNextTime();
    void wrongPasswordAndUnknownIdAreTold();
    void quittingEndsTheSessionAtTheServiceAndLeavesNoCookie();

private:
    // Lives for the whole test case, so every test talks to the same server and sees the users
    // earlier tests registered.
    ReferenceServer server_;
    // The address Start returned; empty means the server did not come up, which initTestCase turns
    // into a failure.
    std::string baseUrl_;
};

void EndToEndTest::initTestCase() {
    // The server binary's path comes from a build-time macro; every later request is built on the
    // returned base URL.
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
}

void EndToEndTest::cleanupTestCase() {
    server_.Stop();
    // InputsFor sets this variable for each test, so it is cleared once at the end rather than per
    // test.
    qunsetenv("FAVORITE_HOME");
}

namespace {

// Puts every path the client uses under the world's temporary folder and sets FAVORITE_HOME to it
// process-wide. Two ClientPrograms built on the same world therefore share settings. endProgram
// only counts its calls, so quitting can be checked without ending the test process. endCalls is
// captured by reference and must outlive the returned inputs.
StartupInputs InputsFor(GuiWorld& world, const std::string& baseUrl, int& endCalls) {
    const std::filesystem::path root = world.folder.path().toStdString();
    qputenv("FAVORITE_HOME", QByteArray::fromStdString(root.string()));
    StartupInputs inputs;
    inputs.programFolder = root;
    inputs.programFile = root / "favorite";
    inputs.serviceBaseUrl = baseUrl;
    inputs.autostartFile = root / "autostart" / "favorite.desktop";
    inputs.endProgram = [&endCalls] { ++endCalls; };
    return inputs;
}

}  // namespace

void EndToEndTest::newUserRegistersLogsInAndIsRememberedNextTime() {
    GuiWorld world;
    int endCalls = 0;
    {
        // Scoped so this program is destroyed, and has written whatever it keeps, before the
        // second start below.
        ClientProgram program(InputsFor(world, baseUrl_, endCalls), world.prompts, world.shell);
        WhenModal([](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            // Registered before imgNewUser is clicked, because the registration form appears while
            // the login form's handler is still running.
            WhenModal([](QWidget* inner) {
                auto* registration = qobject_cast<frmNewUser*>(inner);
                QVERIFY(registration != nullptr);
                // Leading and trailing spaces plus an upper-case letter: the check below expects
                // the id trimmed and lower-cased, so " ...Kim " comes back as "...kim".
                Child<TextBox>(*registration, "txtID")->SetText(Ko(" 새사용자Kim "));
                Child<TextBox>(*registration, "txtPwd")->SetText("pass word");
                Child<TextBox>(*registration, "txtPwdCheck")->SetText("pass word");
                QTest::mouseClick(Child<ImageButton>(*registration, "imgOK"), Qt::LeftButton);
            });
            QTest::mouseClick(Child<ImageButton>(*login, "imgNewUser"), Qt::LeftButton);
            // The registration form is shown over the login form, not run.
            QTRY_COMPARE(Child<TextBox>(*login, "txtID")->Text(), Ko("새사용자kim"));
            // Checking this box is what lets the second start offer the id.
            Child<QCheckBox>(*login, "chkSaveID")->setChecked(true);
            QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
        });
        QCOMPARE(Finish(program.Start()), StartupOutcome::SessionStarted);
        // The one message of the way in: the registration says it succeeded.
        QCOMPARE(world.prompts.Only().text,
                 Ko("회원 가입이 완료되었습니다. 아이디 \"새사용자kim\"(으)로 로그인해 주세요."));
        frmMain* main = program.sessions().MainWindow();
        QVERIFY(main != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QCOMPARE(Session().CurrentUserId, Ko("새사용자kim").toStdString());
        // The geometry is set before quitting so that the next start can be checked for restoring
        // exactly this rectangle.
        main->setGeometry(40, 50, 330, 480);
        // Quitting must call endProgram once; endCalls is shared with the second run and is not
        // checked again there.
        main->mnuExit_Click();
        QCOMPARE(endCalls, 1);
    }

    // The next start: the id is offered, the window comes back where it was.
    Settings() = SettingsRecord{};
    // With both in-memory records cleared, the offered id and the geometry can only come from the
    // files under world.folder.
    Session() = SessionState{};
    ClientProgram again(InputsFor(world, baseUrl_, endCalls), world.prompts, world.shell);
    QString offeredId;
    WhenModal([&offeredId](QWidget* modal) {
        auto* login = qobject_cast<frmLogin*>(modal);
        QVERIFY(login != nullptr);
        // The id is read only once the login form reports it is activated, polling within
        // QTRY_VERIFY's timeout.
        QTRY_VERIFY(login->Activated());
        offeredId = Child<TextBox>(*login, "txtID")->Text();
        Child<TextBox>(*login, "txtPwd")->SetText("pass word");
        // Return in the password box submits the form just as the OK button does.
        QTest::keyClick(Child<TextBox>(*login, "txtPwd"), Qt::Key_Return);
    });
    QCOMPARE(Finish(again.Start()), StartupOutcome::SessionStarted);
    QCOMPARE(offeredId, Ko("새사용자kim"));
    QCOMPARE(again.sessions().MainWindow()->geometry(), QRect(40, 50, 330, 480));
    again.sessions().MainWindow()->mnuExit_Click();
}

// The session's cookie lives in memory only: after a session nothing under
// the client's home holds it, and quitting ended it at the service.
void EndToEndTest::quittingEndsTheSessionAtTheServiceAndLeavesNoCookie() {
    // This user is registered straight over HTTP, with no form: the AddUser request carries the
    // password encrypted with the key derived from the id, and the server answers "OK".
    const std::string id = "cookieless";
    QCOMPARE(HttpGet(BuildRequestUrl(baseUrl_, Op::AddUser, id,
                                     {EncryptWithKey(DeriveSessionKey(id), "pass word")})),
             std::string("OK"));
    GuiWorld world;
    int endCalls = 0;
    std::string cookie;
    {
        ClientProgram program(InputsFor(world, baseUrl_, endCalls), world.prompts, world.shell);
        WhenModal([&id](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            Child<TextBox>(*login, "txtID")->SetText(QString::fromStdString(id));
            Child<TextBox>(*login, "txtPwd")->SetText("pass word");
            QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
        });
        QCOMPARE(Finish(program.Start()), StartupOutcome::SessionStarted);
        frmMain* main = program.sessions().MainWindow();
        QVERIFY(main != nullptr);
        QVERIFY(RequestsSettle(main));
        // Read while the session is live, from the cookie store kept for baseUrl_; it must hold
        // the session cookie by name.
        cookie = SessionCookies(HttpOptions{}, baseUrl_).View();
        QVERIFY(cookie.starts_with("favorite_session="));
        main->mnuExit_Click();
        QCOMPARE(endCalls, 1);
    }  // the program's end waits for its logout, within its bound
    // Once the program's scope has closed, the shared cookie store holds nothing for this server.
    QVERIFY(SessionCookies(HttpOptions{}, baseUrl_).empty());
    // A request that ignores the shared store and carries the old cookie by hand: the server's
    // no-session answer shows that logging out ended the session at the server, not only in the
    // client.
    HttpOptions apart;
    apart.keepCookies = false;
    apart.cookies = std::make_shared<const SecretText>(cookie);
    Session().CurrentUserId = id;
    QCOMPARE(HttpGetWith(apart, BuildRequestUrl(baseUrl_, Op::GetCategoryList, id, {})),
             std::string(kAnswerNoSession));
    // The cookie's value after its first '='; the starts_with check above guarantees an '=' is
    // there, e.g. "favorite_session=abc" yields "abc".
    const std::string token = cookie.substr(cookie.find('=') + 1);
    // Every regular file under the client's home is read as bytes and must not contain the token;
    // a failure names the file.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(world.folder.path().toStdString())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        QVERIFY2(content.find(token) == std::string::npos, entry.path().c_str());
    }
}

// Forms are driven directly on a world context pointed at the server, without ClientProgram,
// clicking through imgOK_Click and waiting with RequestsSettle.
void EndToEndTest::wrongPasswordAndUnknownIdAreTold() {
    GuiWorld world;
    world.context.service = JobServiceClient(baseUrl_);
    frmNewUser registration(world.context);
    Child<TextBox>(registration, "txtID")->SetText("lee");
    Child<TextBox>(registration, "txtPwd")->SetText("right");
    Child<TextBox>(registration, "txtPwdCheck")->SetText("right");
    registration.imgOK_Click();
    QVERIFY(RequestsSettle(&registration));
    QCOMPARE(registration.result(), int(QDialog::Accepted));
    world.prompts.Clear();  // the success message of that first registration

    frmNewUser twice(world.context);
    // Differs from "lee" only in case, and is refused as an existing id, matching the lower-casing
    // of ids seen in the first test.
    Child<TextBox>(twice, "txtID")->SetText("LEE");
    Child<TextBox>(twice, "txtPwd")->SetText("other");
    Child<TextBox>(twice, "txtPwdCheck")->SetText("other");
    twice.imgOK_Click();
    QVERIFY(RequestsSettle(&twice));
    QCOMPARE(world.prompts.Only().text,
             Ko("사용자 등록 실패. 이미 존재하는 아이디일 수 있습니다."));

    // One failed login: the id and password typed, and the message that must be the only prompt
    // shown.
    struct Attempt {
        const char* id;
        const char* password;
        const char* message;
    };
    const Attempt attempts[] = {
        {"lee", "wrong", "입력하신 패스워드는 올바르지 않습니다"},
        {"nobody", "right", "입력하신 아이디는 존재하지 않습니다"},
    };
    // Each attempt gets a cleared prompt record and a fresh form, and must leave the session
    // logged out.
    for (const Attempt& attempt : attempts) {
        world.prompts.Clear();
        frmLogin login(world.context);
        Child<TextBox>(login, "txtID")->SetText(attempt.id);
        Child<TextBox>(login, "txtPwd")->SetText(attempt.password);
        login.imgOK_Click();
        QVERIFY(RequestsSettle(&login));
        QCOMPARE(world.prompts.Only().text, Ko(attempt.message));
        QVERIFY(!Session().IsLoggedIn);
    }
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::EndToEndTest)
#include "tst_end_to_end.moc"
