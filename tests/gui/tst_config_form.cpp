// The settings window: what it shows, OK, cancel and Escape, the opacity
// preview, and what the main window applies after it closes.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "app/frm_config.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "app_core/browser_choice.h"
#include "app_core/service_address.h"
#include "app_core/settings_codec.h"
#include "gui_test_support.h"
#include "main/frm_main.h"
#include "stub_server.h"
#include "test_certificates.h"
#include "tls_stub_server.h"

namespace fav::testing {

// Drives the frmConfig settings window in a GuiWorld test context. Each slot first sets the shared
// Settings() record, then builds the form with a plain QWidget whose window opacity serves as the
// preview. Controls are found by object name through Child and operated directly or with QTest
// input. Results are read back from Settings(), the settings file, the dialog result and the
// preview's opacity. The browser choice goes through a FakeChooser placed in the context, the
// service address is tried against local plain and TLS stub servers, and a last slot starts the
// client binary to prove the saved address is read at start-up.
class ConfigFormTest final : public QObject {
    Q_OBJECT

private slots:
    void showsTheStoredSettings();
    void tabOrderFollowsTheControls();
    void okStoresAndSaves();
    void autoLogoutText_data();
    void autoLogoutText();
    void cancelRestoresTheOpacityAndStoresNothing();
    void escapeAndClosingRestoreThePreviewAndStoreNothing();
    void closingReappliesTopAndAutostart_data();
    void closingReappliesTopAndAutostart();
    void browserChoiceOffersWhatIsInstalledAndTheDesktops();
    void browserChoiceIsStoredOnOkOnly();
    void browserChoiceFollowsTheEnvironmentWhenSet();
    void serviceAddressIsTriedAndSaved();
    void serviceAddressRefusedOrUnreachableKeepsTheWindowOpen();
    void serviceAddressFollowsTheEnvironmentWhenSet();
    void savedServiceAddressIsUsedByTheNextStart();
};

namespace {

// Most fields differ from a fresh record, so a field the form ignores, or a cancel that writes
// anything, shows up as a mismatch. AlwaysTop and LoginTray keep the record's defaults, which load
// as unchecked.
SettingsRecord Stored() {
    SettingsRecord s;
    s.AutoRun = true;
    s.ExitTray = true;
    s.UseAutoLogin = true;
    s.AutoLogoutTime = 15;
    s.DefaultUrl = "http://시작.kr/";
    s.SavedId = "alice";
    // An alpha of 200 on the 0 to 255 scale.
    s.WindowAlpha = 200;
    return s;
}

// The browsers a machine offers, and what the window chose.
class FakeChooser final : public BrowserChooser {
public:
    // The order of this list is the order of the combo box entries: Firefox, Chromium, then the
    // desktop default.
    std::vector<BrowserKind> offered{BrowserKind::Firefox, BrowserKind::Chromium,
                                     BrowserKind::Desktop};
    // The form preselects the kind that Current reports.
    BrowserKind current = BrowserKind::Chromium;
    bool fromEnvironment = false;
    std::vector<BrowserKind> chosen;

    std::vector<BrowserKind> Offered() override { return offered; }
    BrowserKind Current() override { return current; }
    bool FromEnvironment() override { return fromEnvironment; }
    // Each call is recorded, so a test can tell whether the window chose a kind, and which one. An
    // empty string is returned.
    std::string Choose(BrowserKind kind) override {
        chosen.push_back(kind);
        current = kind;
        return "";
    }
};

}  // namespace

void ConfigFormTest::showsTheStoredSettings() {
    GuiWorld world;
    Settings() = Stored();
    QWidget preview;
    frmConfig form(world.context, &preview);
    QCOMPARE(form.windowTitle(), Ko("환경 설정"));
    QVERIFY(Child<QCheckBox>(form, "chkAutoRun")->isChecked());
    QVERIFY(!Child<QCheckBox>(form, "chkAlwaysTop")->isChecked());
    QVERIFY(Child<QCheckBox>(form, "chkExitTray")->isChecked());
    QVERIFY(!Child<QCheckBox>(form, "chkLoginTray")->isChecked());
    QVERIFY(Child<QCheckBox>(form, "chkUseAutoLogin")->isChecked());
    QCOMPARE(Child<TextBox>(form, "txtAutoLogoutTime")->Text(), QString("15"));
    QCOMPARE(Child<TextBox>(form, "txtDefaultUrl")->Text(), Ko("http://시작.kr/"));
    QCOMPARE(Child<QSlider>(form, "hsTrans")->value(), 200);
    QCOMPARE(Child<QSlider>(form, "hsTrans")->maximum(), 255);
    QCOMPARE(Child<TextBox>(form, "txtAutoLogoutTime")->MaxLength(), 3);
    QCOMPARE(Child<TextBox>(form, "txtDefaultUrl")->MaxLength(), 255);
    // Loading the slider previews as any change of it does.
    QCOMPARE(qRound(preview.windowOpacity() * 255), 200);

    Settings() = SettingsRecord{};
    // A stored alpha of 0 loads as a slider value of 255, that is, fully opaque.
    Settings().WindowAlpha = 0;
    frmConfig zero(world.context, &preview);
    QCOMPARE(Child<QSlider>(zero, "hsTrans")->value(), 255);
    // A fresh record's AutoLogoutTime appears as the text "0".
    QCOMPARE(Child<TextBox>(zero, "txtAutoLogoutTime")->Text(), QString("0"));
}

void ConfigFormTest::tabOrderFollowsTheControls() {
    GuiWorld world;
    QWidget preview;
    frmConfig form(world.context, &preview);
    form.show();
    form.activateWindow();
    // Keyboard focus only follows once the window is active, so the focus checks wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QList<QWidget*> expected = {
        Child<QCheckBox>(form, "chkAutoRun"),       Child<QCheckBox>(form, "chkAlwaysTop"),
        Child<QCheckBox>(form, "chkExitTray"),      Child<QCheckBox>(form, "chkLoginTray"),
        Child<QCheckBox>(form, "chkUseAutoLogin"),  Child<TextBox>(form, "txtDefaultUrl"),
        Child<TextBox>(form, "txtAutoLogoutTime"),  Child<QCheckBox>(form, "chkLockLogout"),
        Child<QCheckBox>(form, "chkNoOfflineCopy"), Child<QSlider>(form, "hsTrans")};
    QCOMPARE(QApplication::focusWidget(), expected.front());
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // Each Tab is sent to whichever widget has focus now. The focus must step through the list
        // in order, with the URL box before the logout time.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected[i]);
    }
}

void ConfigFormTest::okStoresAndSaves() {
    GuiWorld world;
    Settings() = Stored();
    QWidget preview;
    frmConfig form(world.context, &preview);
    Child<QCheckBox>(form, "chkAutoRun")->setChecked(false);
    Child<QCheckBox>(form, "chkAlwaysTop")->setChecked(true);
    Child<QCheckBox>(form, "chkExitTray")->setChecked(false);
    Child<QCheckBox>(form, "chkLoginTray")->setChecked(true);
    Child<QCheckBox>(form, "chkUseAutoLogin")->setChecked(false);
    // The surrounding spaces are kept: OK stores the URL exactly as typed, as the expected record
    // states.
    Child<TextBox>(form, "txtDefaultUrl")->SetText("  www.example.com ");
    Child<TextBox>(form, "txtAutoLogoutTime")->SetText("30");
    Child<QSlider>(form, "hsTrans")->setValue(120);
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);

    SettingsRecord expected = Stored();
    expected.AutoRun = false;
    expected.AlwaysTop = true;
    expected.ExitTray = false;
    expected.LoginTray = true;
    expected.UseAutoLogin = false;
    expected.DefaultUrl = "  www.example.com ";  // untrimmed, unchecked
    expected.AutoLogoutTime = 30;
    expected.WindowAlpha = 120;
    QCOMPARE(Settings(), expected);
    SettingsRecord onDisk;
    // The written file decodes to the same record, so OK saves as well as storing in memory.
    QVERIFY(LoadSettings(world.context.settingsFile, onDisk).ok);
    QCOMPARE(onDisk, expected);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // After OK the preview stays at the accepted value instead of reverting.
    QCOMPARE(qRound(preview.windowOpacity() * 255), 120);
}

void ConfigFormTest::autoLogoutText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    QTest::newRow("minutes") << "15" << 15;
    // Text that is not a number stores 0. The following rows show that a sign is kept and
    // surrounding blanks are ignored.
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("negative is kept") << "-5" << -5;
    QTest::newRow("blanks around") << " 7 " << 7;
}

void ConfigFormTest::autoLogoutText() {
    QFETCH(QString, text);
    QFETCH(int, stored);
    GuiWorld world;
    QWidget preview;
    frmConfig form(world.context, &preview);
    Child<TextBox>(form, "txtAutoLogoutTime")->SetText(text);
    // imgOK_Click is called directly, which runs OK without showing the window.
    form.imgOK_Click();
    QCOMPARE(Settings().AutoLogoutTime, stored);
}

void ConfigFormTest::cancelRestoresTheOpacityAndStoresNothing() {
    // The first pass cancels with imgClose2 and the second with imgClose. Each pass has its own
    // world, so nothing carries over.
    for (int button = 0; button < 2; ++button) {
        GuiWorld world;
        Settings() = Stored();
        QWidget preview;
        frmConfig form(world.context, &preview);
        form.show();
        Child<QCheckBox>(form, "chkAlwaysTop")->setChecked(true);
        Child<TextBox>(form, "txtAutoLogoutTime")->SetText("99");
        Child<QSlider>(form, "hsTrans")->setValue(90);
        QCOMPARE(qRound(preview.windowOpacity() * 255), 90);
        QTest::mouseClick(button == 0 ? Child<ImageButton>(form, "imgClose2")
                                      : Child<ImageButton>(form, "imgClose"),
                          Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!form.isVisible());
        // The preview went to 90 while the window was open. Cancelling puts it back to the stored
        // 200.
        QCOMPARE(qRound(preview.windowOpacity() * 255), 200);
        QCOMPARE(Settings(), Stored());
        // Cancelling writes no settings file at all.
        QVERIFY(!std::filesystem::exists(world.context.settingsFile));
    }
}

void ConfigFormTest::escapeAndClosingRestoreThePreviewAndStoreNothing() {
    // Escape in a text box, Escape on the slider, and the window manager's
    // close all cancel as the buttons do.
    for (const char* way : {"escape in a box", "escape on the slider", "close"}) {
        GuiWorld world;
        Settings() = Stored();
        QWidget preview;
        frmConfig form(world.context, &preview);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Child<QCheckBox>(form, "chkAutoRun")->setChecked(false);
        Child<QSlider>(form, "hsTrans")->setValue(90);
        QCOMPARE(qRound(preview.windowOpacity() * 255), 90);
        // way is wrapped in a QByteArray so that == compares text, not pointers.
        const QByteArray chosen(way);
        if (chosen == "escape in a box")
            QTest::keyClick(Child<TextBox>(form, "txtDefaultUrl"), Qt::Key_Escape);
        else if (chosen == "escape on the slider")
            QTest::keyClick(Child<QSlider>(form, "hsTrans"), Qt::Key_Escape);
        else
            form.close();
        QVERIFY2(!form.isVisible(), way);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY2(qRound(preview.windowOpacity() * 255) == 200, way);
        QCOMPARE(Settings(), Stored());
        QVERIFY(!std::filesystem::exists(world.context.settingsFile));
    }
}

void ConfigFormTest::closingReappliesTopAndAutostart_data() {
    QTest::addColumn<bool>("autoRunBefore");
    QTest::addColumn<bool>("entryBefore");
    // way selects how the window ends: ok, cancel or escape.
    QTest::addColumn<QString>("way");  // ok, cancel, escape
    QTest::addColumn<bool>("topAfter");
    QTest::addColumn<bool>("entryAfter");

    // OK with both boxes checked turns both on.
    QTest::newRow("ok turns on") << false << false << "ok" << true << true;
    // Cancel applies the unchanged settings again: an entry that went missing
    // is written back, a stray one is removed.
    QTest::newRow("cancel rewrites") << true << false << "cancel" << false << true;
    // Without AutoRun, a pre-existing autostart entry is stray and is removed, even though the
    // window was escaped.
    QTest::newRow("escape removes stray entry") << false << true << "escape" << false << false;
}

void ConfigFormTest::closingReappliesTopAndAutostart() {
    QFETCH(bool, autoRunBefore);
    QFETCH(bool, entryBefore);
    QFETCH(QString, way);
    QFETCH(bool, topAfter);
    QFETCH(bool, entryAfter);

    GuiWorld world;
    Settings().AutoRun = autoRunBefore;
    // Write returns an empty string on success. Here it plants an entry before the main window
    // starts.
    if (entryBefore)
        QVERIFY(world.autostart->Write().empty());
    frmMain main(world.context);
    main.show();
    QTRY_VERIFY(main.ListsLoaded());
    // The callback acts on the settings window once it is up as the modal widget. It is registered
    // before the menu click that opens the window.
    WhenModal([&](QWidget* modal) {
        auto* form = qobject_cast<frmConfig*>(modal);
        QVERIFY(form != nullptr);
        Child<QCheckBox>(*form, "chkAlwaysTop")->setChecked(true);
        Child<QCheckBox>(*form, "chkAutoRun")->setChecked(true);
        if (way == "ok")
            QTest::mouseClick(Child<ImageButton>(*form, "imgOK"), Qt::LeftButton);
        else if (way == "cancel")
            QTest::mouseClick(Child<ImageButton>(*form, "imgClose2"), Qt::LeftButton);
        else
            QTest::keyClick(Child<QCheckBox>(*form, "chkAutoRun"), Qt::Key_Escape);
    });
    // imgTopMenu7 is the main window's button that opens the settings.
    QTest::mouseClick(Child<ImageButton>(main, "imgTopMenu7"), Qt::LeftButton);

    // The window is shown, not run: what follows its end comes once it closed.
    QTRY_VERIFY(main.findChild<frmConfig*>() == nullptr);
    // QTRY waits for the stays-on-top flag to be reapplied after the window closes.
    QTRY_COMPARE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint), topAfter);
    // The autostart entry file exists exactly when the row expects it.
    QCOMPARE(std::filesystem::exists(world.autostart->entryFile()), entryAfter);
}

void ConfigFormTest::browserChoiceOffersWhatIsInstalledAndTheDesktops() {
    GuiWorld world;
    FakeChooser chooser;
    world.context.browserChooser = &chooser;
    QWidget preview;
    frmConfig form(world.context, &preview);
    auto* box = Child<QComboBox>(form, "cmbBrowser");
    auto* note = Child<QLabel>(form, "lblBrowserNote");
    QVERIFY(box->isEnabled());
    QCOMPARE(box->accessibleName(), Ko("사이트를 열 브라우저"));
    // Three entries, in the order that Offered returned them. The desktop entry carries its own
    // localized caption.
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QString("Firefox"));
    QCOMPARE(box->itemText(1), QString("Chromium"));
    QCOMPARE(box->itemText(2), Ko("데스크톱 기본 브라우저"));
    QCOMPARE(box->currentText(), QString("Chromium"));  // the one in use
    QVERIFY(note->text().contains(Ko("자동 로그인을 사용할 수 있습니다")));

    // The desktop's default opens sites but cannot log in: the window says so
    // as soon as it is picked.
    box->setCurrentIndex(2);
    QVERIFY(note->text().contains(Ko("자동 로그인은 되지 않습니다")));
    // The note's accessible name mirrors its text, so a screen reader reads the same warning.
    QCOMPARE(note->accessibleName(), note->text());
    box->setCurrentIndex(0);
    QVERIFY(!note->text().contains(Ko("되지 않습니다")));
}

void ConfigFormTest::browserChoiceIsStoredOnOkOnly() {
    for (const bool ok : {false, true}) {
        GuiWorld world;
        FakeChooser chooser;
        world.context.browserChooser = &chooser;
        QWidget preview;
        frmConfig form(world.context, &preview);
        // Index 0 is Firefox, the first kind offered.
        Child<QComboBox>(form, "cmbBrowser")->setCurrentIndex(0);
        if (ok)
            form.imgOK_Click();
        else
            form.imgClose_Click();
        // Choose is reached only through OK. Cancel leaves chosen empty.
        QCOMPARE(chooser.chosen,
                 ok ? std::vector<BrowserKind>{BrowserKind::Firefox} : std::vector<BrowserKind>{});
    }
}

void ConfigFormTest::browserChoiceFollowsTheEnvironmentWhenSet() {
    GuiWorld world;
    FakeChooser chooser;
    chooser.fromEnvironment = true;
    chooser.current = BrowserKind::Desktop;
    world.context.browserChooser = &chooser;
    QWidget preview;
    frmConfig form(world.context, &preview);
    auto* box = Child<QComboBox>(form, "cmbBrowser");
    // A browser set by the environment locks the combo box, which shows that choice.
    QVERIFY(!box->isEnabled());
    QCOMPARE(box->currentText(), Ko("데스크톱 기본 브라우저"));
    const QString note = Child<QLabel>(form, "lblBrowserNote")->text();
    // The note names the environment variable responsible, together with the auto-login warning
    // for the desktop default.
    QVERIFY(note.contains(QStringLiteral("FAVORITE_BROWSER")));
    QVERIFY(note.contains(Ko("자동 로그인은 되지 않습니다")));
    form.imgOK_Click();
    // Even OK does not call Choose while the environment decides.
    QVERIFY(chooser.chosen.empty());

    // Without a browser to choose (no chooser), nothing is offered.
    GuiWorld bare;
    // The bare world has no chooser, and the combo box is disabled.
    frmConfig plain(bare.context, &preview);
    QVERIFY(!Child<QComboBox>(plain, "cmbBrowser")->isEnabled());
}

namespace {

// The settings window with its service address set up in the world's folder.
struct AddressWorld {
    GuiWorld world;
    QWidget preview;
    // Points the service address file into this world's own folder, so saves can be checked there.
    AddressWorld() { world.context.serviceAddress.file = world.path("service.ini"); }
};

void TypeAddress(frmConfig& form, const QString& address) {
    auto* box = Child<TextBox>(form, "txtServiceUrl");
    // Selecting all first lets the typed keys replace the current address through real key events.
    box->selectAll();
    QTest::keyClicks(box, address);
}

QString Note(frmConfig& form) {
    return Child<QLabel>(form, "lblServiceNote")->text();
}

}  // namespace

void ConfigFormTest::serviceAddressIsTriedAndSaved() {
    // Only /fav/version.dat succeeds, with the version 1.0.0. Every other path gets a 404, so a
    // request to any other path fails the check.
    StubServer service([](const std::string& target) {
        return target == "/fav/version.dat" ? StubAnswer{200, "1.0.0"} : StubAnswer{404, "no"};
    });
    AddressWorld w;
    frmConfig form(w.world.context, &w.preview);
    // The address in use is shown; nothing typed means the packaged one.
    QCOMPARE(Child<TextBox>(form, "txtServiceUrl")->Text(),
             QString::fromStdString(w.world.context.service.BaseUrl()));
    QVERIFY(Note(form).contains(QString::fromStdString(PackagedServiceAddress())));

    // Typing tries the address once the typing pauses.
    const QString typed = QString::fromStdString(service.baseUrl()) + "fav";
    TypeAddress(form, typed);
    // Ten seconds covers the pause before the automatic try and the round trip to the stub.
    QTRY_VERIFY_WITH_TIMEOUT(Note(form).contains(Ko("연결되었습니다")), 10000);
    QVERIFY(Note(form).contains(QStringLiteral("1.0.0")));
    // The try went to the typed address, completed with its "/".
    QVERIFY(!service.targets().empty());
    QCOMPARE(service.targets().back(), std::string("/fav/version.dat"));
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The saved address is the typed one with the "/" appended.
    QCOMPARE(LoadServiceAddress(w.world.context.serviceAddress.file),
             std::optional<std::string>(typed.toStdString() + "/"));
    // A prompt tells the user that the new address applies after a restart.
    QVERIFY(w.world.prompts.Only().text.contains(Ko("다시 시작하면")));
    // The running session keeps the service it logged in to.
    QVERIFY(w.world.context.service.BaseUrl() != typed.toStdString() + "/");

    // An emptied box forgets the choice: the packaged address applies again.
    w.world.prompts.Clear();
    frmConfig again(w.world.context, &w.preview);
    // An empty box on OK removes the stored address, so LoadServiceAddress returns nullopt.
    Child<TextBox>(again, "txtServiceUrl")->SetText(QString());
    again.imgOK_Click();
    QCOMPARE(again.result(), int(QDialog::Accepted));
    QCOMPARE(LoadServiceAddress(w.world.context.serviceAddress.file), std::nullopt);
}

void ConfigFormTest::serviceAddressRefusedOrUnreachableKeepsTheWindowOpen() {
    {
        // Not a web address: said at once, and OK keeps the window open.
        AddressWorld w;
        frmConfig form(w.world.context, &w.preview);
        form.show();
        TypeAddress(form, QStringLiteral("favorite.example.com"));
        QPushButton* check = Child<QPushButton>(form, "cmdCheckService");
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(Note(form).contains(Ko("http:// 또는 https://")));
        form.imgOK_Click();
        QVERIFY(form.isVisible());
        // OK shows a warning prompt with the same scheme message and stays open.
        QCOMPARE(w.world.prompts.Only().icon, MessageIcon::Exclamation);
        QVERIFY(w.world.prompts.Only().text.contains(Ko("http:// 또는 https://")));
        QVERIFY(!std::filesystem::exists(w.world.context.serviceAddress.file));
        // Neither the address file nor the settings file is written while the address is refused.
        QVERIFY(!std::filesystem::exists(w.world.context.settingsFile));
    }
    {
        // An https service whose certificate no trusted authority issued:
        // the note says so, and OK asks before keeping such an address.
        const Credential authority = MakeAuthority("Unknown test authority");
        TlsStubServer service(IssueServerCertificate(authority, "IP:127.0.0.1"), "1.0.0");
        AddressWorld w;
        frmConfig form(w.world.context, &w.preview);
        form.show();
        const QString typed = QString::fromStdString(service.baseUrl());
        TypeAddress(form, typed);
        QTest::mouseClick(Child<QPushButton>(form, "cmdCheckService"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Note(form).contains(Ko("인증서")), 10000);
        // The queued answer "no" to the confirmation keeps the window open and saves nothing.
        w.world.prompts.yesNoAnswers = {false};
        form.imgOK_Click();
        QVERIFY(form.isVisible());
        QVERIFY(!std::filesystem::exists(w.world.context.serviceAddress.file));
        // Said yes to, it is kept all the same.
        w.world.prompts.yesNoAnswers = {true};
        // With "yes" queued, OK accepts, and the address is stored exactly as typed.
        form.imgOK_Click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(LoadServiceAddress(w.world.context.serviceAddress.file),
                 std::optional<std::string>(typed.toStdString()));
    }
    {
        // Something answers, but not the service.
        StubServer other([](const std::string&) { return StubAnswer{200, "<html>hello</html>"}; });
        AddressWorld w;
        frmConfig form(w.world.context, &w.preview);
        TypeAddress(form, QString::fromStdString(other.baseUrl()));
        QTest::mouseClick(Child<QPushButton>(form, "cmdCheckService"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Note(form).contains(Ko("즐겨찾기 서비스가 아닙니다")), 10000);
    }
}

void ConfigFormTest::serviceAddressFollowsTheEnvironmentWhenSet() {
    AddressWorld w;
    // The address is set by the environment, so the box is read-only and the check button
    // disabled.
    w.world.context.serviceAddress.fromEnvironment = true;
    frmConfig form(w.world.context, &w.preview);
    QVERIFY(Child<TextBox>(form, "txtServiceUrl")->isReadOnly());
    QVERIFY(!Child<QPushButton>(form, "cmdCheckService")->isEnabled());
    QVERIFY(Note(form).contains(QStringLiteral("FAVORITE_SERVICE_URL")));
    form.imgOK_Click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // OK still accepts but writes no address file.
    QVERIFY(!std::filesystem::exists(w.world.context.serviceAddress.file));
}

void ConfigFormTest::savedServiceAddressIsUsedByTheNextStart() {
    // The program itself, started in a settings folder whose service.ini
    // names a loopback service: its start-up asks that service, not the
    // packaged address.
    StubServer service([](const std::string& target) {
        // version.dat returns this build's own version, and every other path gets an empty 200
        // body.
        return target == "/version.dat" ? StubAnswer{200, BuildAppVersion()} : StubAnswer{200, ""};
    });
    QTemporaryDir home;
    const std::filesystem::path folder = home.path().toStdString();
    // SaveServiceAddress returns an empty string on success. The file goes where the program will
    // look under FAVORITE_HOME.
    QCOMPARE(SaveServiceAddress(folder / kServiceAddressFileName, service.baseUrl()), "");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any inherited service variable is removed, so it cannot override the saved file.
    env.remove(QStringLiteral("FAVORITE_SERVICE_URL"));
    env.insert(QStringLiteral("FAVORITE_HOME"), home.path());
    // The offscreen platform lets the client start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("FAVORITE_BROWSER"), QStringLiteral("xdg-open"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FAVORITE_CLIENT_BINARY), {});
    QVERIFY(program.waitForStarted());
    // The match is by prefix, so a target counts whatever follows the named path.
    auto asked = [&service](const char* target) {
        for (const std::string& t : service.targets())
            if (t.starts_with(target))
                return true;
        return false;
    };
    // The test passes only after the stub has seen both the version request and the list request.
    QTRY_VERIFY_WITH_TIMEOUT(asked("/version.dat") && asked("/get_lists"), 20000);
    program.terminate();
    // If the program ignores termination, it is killed before QFAIL, so it does not outlive the
    // test.
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end on its termination signal");
    }
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::ConfigFormTest)
#include "tst_config_form.moc"
