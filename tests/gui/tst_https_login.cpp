// The login form against an https service on loopback whose certificate the
// test made: trusted through the configured CA file it logs in; a certificate
// that fails is a lost connection to the user, and the log says why.
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "gui_test_support.h"
#include "tls_stub_server.h"

namespace fav::testing {

class HttpsLoginTest final : public QObject {
    Q_OBJECT

private slots:
    void trustedThroughTheCaFileLogsIn();
    void failedCertificateIsALostConnection();
};

namespace {

// Collects the program's log lines while it lives.
class LogCapture final {
public:
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::Record); }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        Lines().clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }

private:
    static void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
        Lines().push_back(text);
    }
    QtMessageHandler previous_ = nullptr;
};

// Types an id and a password and presses the OK image; the form's message,
// if any, is in the world's prompts afterwards.
void LogIn(GuiWorld& world) {
    frmLogin form(world.context);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Child<TextBox>(form, "txtID")->SetText(QStringLiteral("alice"));
    Child<TextBox>(form, "txtPwd")->SetText(QStringLiteral("secret"));
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&form));
}

std::string WriteFile(const GuiWorld& world, const char* name, const std::string& text) {
    const std::filesystem::path file = world.path(name);
    std::ofstream(file) << text;
    return file.string();
}

}  // namespace

void HttpsLoginTest::trustedThroughTheCaFileLogsIn() {
    GuiWorld world;
    const Credential authority = MakeAuthority("operator CA");
    TlsStubServer server(IssueServerCertificate(authority, "IP:127.0.0.1"), "OK");
    HttpOptions transport;
    transport.extraCaFile = WriteFile(world, "ca.pem", authority.CertPem());
    world.context.service = PaintingServiceClient(server.baseUrl(), transport);

    LogIn(world);

    QVERIFY(world.prompts.messages.empty());
    QVERIFY(Session().IsLoggedIn);
    QCOMPARE(server.targets().size(), std::size_t{1});
}

void HttpsLoginTest::failedCertificateIsALostConnection() {
    // What the form says when the service cannot be reached at all.
    GuiWorld unreachable;
    LogIn(unreachable);
    QCOMPARE(unreachable.prompts.messages.size(), std::size_t{1});
    const ShownMessage lostConnection = unreachable.prompts.Only();

    GuiWorld world;
    const Credential authority = MakeAuthority("operator CA");
    TlsStubServer server(IssueServerCertificate(authority, "IP:127.0.0.1"), "OK");
    world.context.service = PaintingServiceClient(server.baseUrl());  // no CA file
    LogCapture log;

    LogIn(world);

    QCOMPARE(world.prompts.messages.size(), std::size_t{1});
    QCOMPARE(world.prompts.Only().text, lostConnection.text);
    QCOMPARE(world.prompts.Only().icon, lostConnection.icon);
    QVERIFY(!Session().IsLoggedIn);
    QVERIFY2(server.targets().empty(), "no request crossed the unverified connection");
    const QStringList why = LogCapture::Lines().filter(QStringLiteral("certificate"));
    QVERIFY2(!why.isEmpty(), qPrintable(LogCapture::Lines().join('\n')));
    QVERIFY(why.front().startsWith(QStringLiteral("favorite: no answer from the service: ")));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::HttpsLoginTest)
#include "tst_https_login.moc"
