// The login form against an https service on loopback whose certificate the
// test made: trusted through the configured CA file it logs in; a certificate
// that fails is told as what it is (not trusted, or another host's) with the
// icon of a lost connection, and the log says why.
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "app_core/login_rules.h"
#include "gui_test_support.h"
#include "tls_stub_server.h"

namespace fav::testing {

class HttpsLoginTest final : public QObject {
    Q_OBJECT

private slots:
    void trustedThroughTheCaFileLogsIn();
    void failedCertificateSaysWhatIsWrongWithIt();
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
    world.context.service = JobServiceClient(server.baseUrl(), transport);

    LogIn(world);

    QVERIFY(world.prompts.messages.empty());
    QVERIFY(Session().IsLoggedIn);
    QCOMPARE(server.targets().size(), std::size_t{1});
}

void HttpsLoginTest::failedCertificateSaysWhatIsWrongWithIt() {
    // The icon of the message when the service cannot be reached at all.
    GuiWorld unreachable;
    LogIn(unreachable);
    QCOMPARE(unreachable.prompts.messages.size(), std::size_t{1});
    const ShownMessage lostConnection = unreachable.prompts.Only();
    QCOMPARE(lostConnection.text, QString::fromUtf8(kNoConnectionMessage));

    struct Case {
        const char* name;
        const char* subject;
        bool withCaFile;
        const char* says;  // a part of the message
    };
    const Case cases[] = {
        {"no CA file trusts it", "IP:127.0.0.1", false, "인증서를 신뢰할 수 없습니다"},
        {"another host's", "DNS:service.example", true, "다른 호스트의 것입니다"},
    };
    for (const Case& c : cases) {
        GuiWorld world;
        const Credential authority = MakeAuthority("operator CA");
        TlsStubServer server(IssueServerCertificate(authority, c.subject), "OK");
        HttpOptions transport;
        if (c.withCaFile)
            transport.extraCaFile = WriteFile(world, "ca.pem", authority.CertPem());
        world.context.service = JobServiceClient(server.baseUrl(), transport);
        LogCapture log;

        LogIn(world);

        QVERIFY2(world.prompts.messages.size() == 1, c.name);
        QVERIFY2(world.prompts.Only().text.contains(QString::fromUtf8(c.says)),
                 qPrintable(world.prompts.Only().text));
        QCOMPARE(world.prompts.Only().icon, lostConnection.icon);
        QVERIFY(!Session().IsLoggedIn);
        QVERIFY2(server.targets().empty(), "no request crossed the unverified connection");
        const QStringList why = LogCapture::Lines().filter(QStringLiteral("certificate"));
        QVERIFY2(!why.isEmpty(), qPrintable(LogCapture::Lines().join('\n')));
        QVERIFY(why.front().startsWith(QStringLiteral("favorite: no answer from the service: ")));
    }
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::HttpsLoginTest)
#include "tst_https_login.moc"
