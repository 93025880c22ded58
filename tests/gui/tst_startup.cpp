// The start-up routine from the command line to the first session, against a
// scripted service: single instance, the update check, settings and pattern
// lists, the login, and logging out back to the login form.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "app/frm_login.h"
#include "app/frm_service_address.h"
#include "app/image_button.h"
#include "app/prompts.h"
#include "app/text_box.h"
#include "app_core/service_address.h"
#include "app_core/settings_codec.h"
#include "gui_test_support.h"
#include "main/frm_main.h"
#include "platform/single_instance.h"
#include "platform/single_instance_channel.h"
#include "platform/termination_signals.h"
#include "service/cipher.h"
#include "session/session_controller.h"
#include "session/startup.h"
#include "shell/sys_tray.h"
#include "stub_server.h"
#include "trigger_action.h"

namespace fav::testing {

class StartupTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void secondInstanceIsRefused();
    void secondStartBringsTheRunningWindowBack_data();
    void secondStartBringsTheRunningWindowBack();
    void waylandSecondStartHandsOnItsPermission_data();
    void waylandSecondStartHandsOnItsPermission();
    void updateCheck_data();
    void updateCheck();
    void missingUpdaterIsToldAndTheProgramStarts();
    void settingsAndPatternListsAreRead();
    void noServiceStillReachesTheLogin();
    void slowServiceShowsTheSplashUntilTheLogin();
    void splashCancelEndsAHangingStart();
    void anUnreachableServiceAsksForItsAddress();
    void anAddressAnsweringAsAnotherSiteIsNamedAtTheLogin_data();
    void anAddressAnsweringAsAnotherSiteIsNamedAtTheLogin();
    void loginOpensTheMainWindowAndLogoutReturns();
    void exitCommandEndsTheProgram();
    void endingFromOutsideUnloadsForReal();
    void terminationSignalArrivesAsAnEvent();
    void terminationSignalEndsTheStartAtItsMessage();
};

namespace {

// The service: version.dat, the three lists and the login answer.
StubServer::Script Service(std::string version, std::string login = "NO ID") {
    return [version = std::move(version), login = std::move(login)](const std::string& target) {
        if (target == "/version.dat")
            return StubAnswer{200, version};
        if (target == "/get_lists.vkp?assort=pwd")
            return StubAnswer{200, "*pass*\r\n*pwd*"};
        if (target == "/get_lists.vkp?assort=id")
            return StubAnswer{200, "*id*\n\n*user*"};
        if (target == "/get_lists.vkp?assort=login")
            return StubAnswer{200, ""};
        if (target.starts_with("/login_check.vkp"))
            return StubAnswer{200, login};
        return StubAnswer{404, "<html>not found</html>"};
    };
}

// Only the start-up's own requests: the update check and the three pattern
// lists, which go side by side.
bool OnlyStartupRequests(const std::vector<std::string>& targets) {
    return std::all_of(targets.begin(), targets.end(), [](const std::string& target) {
        return target == "/version.dat" || target.starts_with("/get_lists.vkp?assort=");
    });
}

// A program folder with a settings home beside it, as the tests run it.
struct Install {
    explicit Install(GuiWorld& world, std::string baseUrl,
                     std::vector<std::string> arguments = {}) {
        const std::filesystem::path root = world.folder.path().toStdString();
        std::filesystem::create_directories(root / "bin");
        qputenv("FAVORITE_HOME", QByteArray::fromStdString(root.string()));
        inputs.arguments = std::move(arguments);
        inputs.programFolder = root / "bin";
        inputs.programFile = root / "bin" / "favorite";
        inputs.serviceBaseUrl = std::move(baseUrl);
        inputs.autostartFile = root / "autostart" / "favorite.desktop";
        inputs.endProgram = [this] { ++endProgramCalls; };
    }
    void AddUpdater() const {
        const auto updater = inputs.programFolder / "autoupdate";
        QFile script(QString::fromStdString(updater.string()));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho ran > \"$(dirname \"$0\")/updater-ran\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool UpdaterRan() const {
        return std::filesystem::exists(inputs.programFolder / "updater-ran");
    }

    StartupInputs inputs;
    int endProgramCalls = 0;
};

void CancelLogin() {
    WhenModal([](QWidget* modal) {
        auto* login = qobject_cast<frmLogin*>(modal);
        QVERIFY(login != nullptr);
        // After an automatic logout the form drops the keys of its first
        // moment; a click on it ends that at once.
        QTest::mouseClick(Child<TextBox>(*login, "txtID"), Qt::LeftButton);
        QTest::keyClick(modal, Qt::Key_Escape);
    });
}

void LogIn(const QString& id) {
    WhenModal([id](QWidget* modal) {
        auto* login = qobject_cast<frmLogin*>(modal);
        QVERIFY(login != nullptr);
        Child<TextBox>(*login, "txtID")->SetText(id);
        Child<TextBox>(*login, "txtPwd")->SetText("pw");
        QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
    });
}

}  // namespace

void StartupTest::cleanup() {
    qunsetenv("FAVORITE_HOME");
}

void StartupTest::secondInstanceIsRefused() {
    GuiWorld world;
    StubServer server(Service("9.9.9"));
    Install install(world, server.baseUrl());
    SingleInstanceLock first(world.folder.filePath("favorite.lock"));
    QCOMPARE(first.TryAcquire(), SingleInstanceLock::Result::Acquired);

    ClientProgram program(install.inputs, world.prompts, world.shell);
    QCOMPARE(Finish(program.Start()), StartupOutcome::AlreadyRunning);
    QCOMPARE(world.prompts.Only().text, Ko("즐겨찾기가 이미 실행되어 있습니다"));
    QCOMPARE(world.prompts.Only().icon, MessageIcon::Exclamation);
    QVERIFY2(server.targets().empty(), "nothing is asked of the service");
    QVERIFY(!std::filesystem::exists(world.context.settingsFile));

    // The first instance keeps its lock.
    SingleInstanceLock third(world.folder.filePath("favorite.lock"));
    QCOMPARE(third.TryAcquire(), SingleInstanceLock::Result::HeldByAnother);
}

// The running instance was closed to the tray (or, with no notification
// area, minimized): a second start gets that window back on screen, in
// front, with no message to click away; also with no runtime folder and a
// settings folder others may read, as a desktop started without a login
// manager has.
void StartupTest::secondStartBringsTheRunningWindowBack_data() {
    QTest::addColumn<int>("settingsMode");
    QTest::newRow("private settings folder") << 0700;
    QTest::newRow("settings folder others may read") << 0755;
}

void StartupTest::secondStartBringsTheRunningWindowBack() {
    QFETCH(int, settingsMode);
    GuiWorld world;
    QFile::setPermissions(world.folder.path(),
                          settingsMode == 0700
                              ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
    StubServer server(Service(BuildAppVersion(), "OK"));
    Install install(world, server.baseUrl());
    const QString channel = SingleInstanceChannel::PathFor(world.folder.path(), QString());
    QVERIFY(!channel.isEmpty());
    QVERIFY2(!SingleInstanceChannel::AskToShow(channel), "nobody listens before the start");
    ClientProgram first(install.inputs, world.prompts, world.shell);
    LogIn("alice");
    QCOMPARE(Finish(first.Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = first.sessions().MainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(main.data()));
    Settings().ExitTray = true;
    main->close();
    QVERIFY(main->isHidden() || main->isMinimized());
    world.prompts.Clear();

    ClientProgram second(install.inputs, world.prompts, world.shell);
    QCOMPARE(Finish(second.Start()), StartupOutcome::AlreadyRunning);
    QVERIFY2(world.prompts.messages.empty(), "the window came forward: nothing to click away");

    QTRY_VERIFY(main->isVisible() && !main->isMinimized());
    QTRY_VERIFY(main->isActiveWindow());
    QVERIFY(main->Tray() == nullptr || !main->Tray()->InSysTray());
    main->mnuExit_Click();
}

// On Wayland the running window comes forward only with an activation token:
// the launcher's, else one asked for with the user's answer to the message
// (so the message comes first), else one asked for without a window. The
// running instance gets the best one; without any the message says where to
// find the window.
void StartupTest::waylandSecondStartHandsOnItsPermission_data() {
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QString>("fromAnswer");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("handedOn");
    QTest::addColumn<bool>("answerAsked");
    QTest::addColumn<int>("messages");

    QTest::newRow("launcher's token") << "L-1"
                                      << "B-1"
                                      << "A-1"
                                      << "L-1" << false << 1;
    QTest::newRow("the answer's token") << ""
                                        << "B-1"
                                        << "A-1"
                                        << "B-1" << true << 1;
    QTest::newRow("asked without a window") << ""
                                            << ""
                                            << "A-1"
                                            << "A-1" << true << 1;
    QTest::newRow("no token at all") << ""
                                     << ""
                                     << ""
                                     << "" << true << 2;
}

void StartupTest::waylandSecondStartHandsOnItsPermission() {
    QFETCH(QString, launcher);
    QFETCH(QString, fromAnswer);
    QFETCH(QString, asked);
    QFETCH(QString, handedOn);
    QFETCH(bool, answerAsked);
    QFETCH(int, messages);

    GuiWorld world;
    StubServer server(Service("9.9.9"));
    Install install(world, server.baseUrl());
    SingleInstanceLock first(world.folder.filePath("favorite.lock"));
    QCOMPARE(first.TryAcquire(), SingleInstanceLock::Result::Acquired);
    SingleInstanceChannel running;
    QVERIFY(running.Listen(SingleInstanceChannel::PathFor(world.folder.path(), QString())));
    QSignalSpy shown(&running, &SingleInstanceChannel::ShowRequested);

    QWidget box;
    world.prompts.answeringBox = &box;
    QList<QWidget*> answersAsked;
    install.inputs.launcherToken = [launcher] { return launcher.toStdString(); };
    install.inputs.tokenFrom = [&answersAsked, &world, fromAnswer](QWidget* from) {
        answersAsked.append(from);
        // Asked while the message is up, after its answer.
        [&world] { QCOMPARE(world.prompts.messages.size(), std::size_t{1}); }();
        return fromAnswer.toStdString();
    };
    install.inputs.askedToken = [asked] { return asked.toStdString(); };
    // The answer's token is handed on while the message is still up: mutter
    // honours it only while the window that asked has the focus. The box
    // stays up until the focus has passed, which here is once the running
    // instance has heard the request.
    int focusWaits = 0;
    int closedWithTheRequestHeard = 0;
    install.inputs.letFocusPass = [&](QWidget* from, std::function<void()> then) {
        ++focusWaits;
        QCOMPARE(from, &box);
        QObject::connect(
            &running, &SingleInstanceChannel::ShowRequested, &box,
            [&shown, &closedWithTheRequestHeard, then] {
                if (shown.size() == 1)
                    ++closedWithTheRequestHeard;
                then();
            },
            Qt::SingleShotConnection);
    };

    ClientProgram program(install.inputs, world.prompts, world.shell);
    QCOMPARE(Finish(program.Start()), StartupOutcome::AlreadyRunning);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), handedOn);
    QCOMPARE(answersAsked, answerAsked ? QList<QWidget*>{&box} : QList<QWidget*>{});
    const int heldForTheFocus = !fromAnswer.isEmpty() && handedOn == fromAnswer ? 1 : 0;
    QCOMPARE(focusWaits, heldForTheFocus);
    QCOMPARE(world.prompts.boxesHeldAfterAnswer, heldForTheFocus);
    QCOMPARE(closedWithTheRequestHeard, heldForTheFocus);
    QCOMPARE(world.prompts.BoxesLeftOpen(), 0);
    QCOMPARE(world.prompts.messages.size(), std::size_t(messages));
    QCOMPARE(world.prompts.messages.front().text, Ko("즐겨찾기가 이미 실행되어 있습니다"));
    if (messages == 2)
        QVERIFY(world.prompts.messages.back().text.contains(Ko("트레이에서 열어 주세요")));
}

void StartupTest::updateCheck_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("version");  // "=" stands for our own
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("updater");

    const QString own = QString::fromStdString(BuildAppVersion());
    QTest::newRow("/noupdate skips") << QStringList{"/noupdate"} << "9.9.9" << false << false;
    QTest::newRow("/noupdate among others")
        << QStringList{"/noupdate", "x"} << "9.9.9" << true << true;
    QTest::newRow("/NOUPDATE") << QStringList{"/NOUPDATE"} << "9.9.9" << true << true;
    QTest::newRow("leading blank") << QStringList{" /noupdate"} << "9.9.9" << true << true;
    QTest::newRow("same version") << QStringList{} << own << true << false;
    QTest::newRow("same version in blanks") << QStringList{} << "  " + own + " " << true << false;
    QTest::newRow("other version") << QStringList{} << "0.0.1" << true << true;
    QTest::newRow("ERROR is no answer") << QStringList{} << "ERROR" << true << false;
    QTest::newRow("error page is no answer")
        << QStringList{} << "<html>404</html>" << true << false;
    QTest::newRow("line feed is no version") << QStringList{} << own + "\n" << true << false;
    QTest::newRow("empty") << QStringList{} << "" << true << false;
}

void StartupTest::updateCheck() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, version);
    QFETCH(bool, asked);
    QFETCH(bool, updater);

    GuiWorld world;
    StubServer server(Service(version.toStdString()));
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    Install install(world, server.baseUrl(), args);
    install.AddUpdater();
    ClientProgram program(install.inputs, world.prompts, world.shell);
    if (!updater)
        CancelLogin();
    const StartupOutcome outcome = Finish(program.Start());

    const std::vector<std::string> targets = server.targets();
    const bool versionAsked =
        std::find(targets.begin(), targets.end(), "/version.dat") != targets.end();
    QCOMPARE(versionAsked, asked);
    if (updater) {
        QCOMPARE(outcome, StartupOutcome::UpdaterStarted);
        QVERIFY(OnlyStartupRequests(targets));  // nothing after the hand-over
        QTRY_VERIFY(install.UpdaterRan());
    } else {
        QCOMPARE(outcome, StartupOutcome::LoginCancelled);
        QCOMPARE(install.endProgramCalls, 1);
        QVERIFY(!install.UpdaterRan());
    }
}

void StartupTest::missingUpdaterIsToldAndTheProgramStarts() {
    GuiWorld world;
    StubServer server(Service("9.9.9"));
    Install install(world, server.baseUrl());
    bool messageBeforeLogin = false;
    world.prompts.onMessage = [&](const ShownMessage&) {
        messageBeforeLogin = QApplication::activeModalWidget() == nullptr;
    };
    CancelLogin();
    ClientProgram program(install.inputs, world.prompts, world.shell);
    QCOMPARE(Finish(program.Start()), StartupOutcome::LoginCancelled);
    QCOMPARE(world.prompts.Only().text,
             Ko("새 버전이 있지만 업데이트 프로그램을 실행할 수 없습니다. 지금 버전으로 "
                "시작합니다."));
    QCOMPARE(world.prompts.Only().icon, MessageIcon::Exclamation);
    QVERIFY(messageBeforeLogin);
    // The start went on as usual: the pattern lists were fetched.
    QCOMPARE(server.targets().size(), std::size_t{4});
    QCOMPARE(Session().PwdPatterns, (std::vector<std::string>{"*pass*\r", "*pwd*"}));
}

void StartupTest::settingsAndPatternListsAreRead() {
    GuiWorld world;
    StubServer server(Service(BuildAppVersion()));
    Install install(world, server.baseUrl());
    SettingsRecord stored;
    stored.SavedId = "alice";
    stored.AutoLogoutTime = 12;
    QVERIFY(SaveSettings(world.context.settingsFile, stored).ok);

    QString shownId;
    bool saveChecked = false;
    WhenModal([&](QWidget* modal) {
        auto* login = qobject_cast<frmLogin*>(modal);
        QVERIFY(login != nullptr);
        QTRY_VERIFY(login->Activated());
        shownId = Child<TextBox>(*login, "txtID")->Text();
        saveChecked = Child<QCheckBox>(*login, "chkSaveID")->isChecked();
        QTest::mouseClick(Child<ImageButton>(*login, "imgCancel"), Qt::LeftButton);
    });
    ClientProgram program(install.inputs, world.prompts, world.shell);
    QCOMPARE(Finish(program.Start()), StartupOutcome::LoginCancelled);

    QCOMPARE(Settings().AutoLogoutTime, 12);
    QCOMPARE(shownId, QString("alice"));
    QVERIFY(saveChecked);
    std::vector<std::string> targets = server.targets();
    std::sort(targets.begin(), targets.end());
    QCOMPARE(targets,
             (std::vector<std::string>{"/get_lists.vkp?assort=id", "/get_lists.vkp?assort=login",
                                       "/get_lists.vkp?assort=pwd", "/version.dat"}));
    QCOMPARE(Session().PwdPatterns, (std::vector<std::string>{"*pass*\r", "*pwd*"}));
    QCOMPARE(Session().IdPatterns, (std::vector<std::string>{"*id*", "", "*user*"}));
    QVERIFY(Session().LoginPatterns.empty());
    QCOMPARE(Session().AppVersion, BuildAppVersion());
}

// A service that takes its time: the window system keeps painting, a splash
// says what the program waits for, and it is gone once the login form shows.
void StartupTest::slowServiceShowsTheSplashUntilTheLogin() {
    GuiWorld world;
    const StubServer::Script fast = Service(BuildAppVersion());
    StubServer server([fast](const std::string& target) {
        if (target == "/version.dat")
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return fast(target);
    });
    Install install(world, server.baseUrl());
    bool splashSeen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "StartupSplash" && w->isVisible())
                splashSeen = true;
        }
    });
    poll.start(50);
    bool splashAtLogin = true;
    WhenModal([&](QWidget* modal) {
        splashAtLogin = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "StartupSplash" && w->isVisible())
                splashAtLogin = true;
        }
        QVERIFY(qobject_cast<frmLogin*>(modal) != nullptr);
        QTest::mouseClick(Child<ImageButton>(*modal, "imgCancel"), Qt::LeftButton);
    });
    ClientProgram program(install.inputs, world.prompts, world.shell);
    QCOMPARE(Finish(program.Start()), StartupOutcome::LoginCancelled);
    QVERIFY(splashSeen);
    QVERIFY(!splashAtLogin);
}

void StartupTest::splashCancelEndsAHangingStart() {
    // A service that takes the connection and never answers.
    GuiWorld world;
    SilentServer silent;
    Install install(world, silent.baseUrl());
    bool loginShown = false;
    bool cancelled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            loginShown = true;
            modal->close();
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "StartupSplash" || !w->isVisible() || cancelled)
                continue;
            cancelled = true;
            auto* cancel = w->findChild<QWidget*>("imgCancel");
            QVERIFY(cancel != nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    poll.start(20);
    ClientProgram program(install.inputs, world.prompts, world.shell);
    // Without the cancel each request would time out in turn and the login
    // form would follow.
    QCOMPARE(Finish(program.Start()), StartupOutcome::StartCancelled);
    QVERIFY(!loginShown);
    QVERIFY(world.prompts.messages.empty());
}

void StartupTest::noServiceStillReachesTheLogin() {
    GuiWorld world;
    Install install(world, ClosedServiceUrl());
    Session().PwdPatterns = {"stale"};
    CancelLogin();
    ClientProgram program(install.inputs, world.prompts, world.shell);
    QCOMPARE(Finish(program.Start()), StartupOutcome::LoginCancelled);
    QVERIFY(Session().PwdPatterns.empty());
    QVERIFY(world.prompts.messages.empty());
    // The first start leaves an empty settings file.
    QVERIFY(std::filesystem::exists(program.context().settingsFile));
    QCOMPARE(std::filesystem::file_size(program.context().settingsFile), std::uintmax_t{0});
}

// A user who never set an address, or set a wrong one, corrects it before
// the login; the start goes on at the corrected address and keeps it.
void StartupTest::anUnreachableServiceAsksForItsAddress() {
    GuiWorld world;
    StubServer server(Service(BuildAppVersion()));
    Install install(world, ClosedServiceUrl());
    ClientProgram program(install.inputs, world.prompts, world.shell);
    const std::filesystem::path file = world.path("service.ini");
    program.context().serviceAddress.file = file;
    QString explained;
    WhenModal([&](QWidget* modal) {
        auto* asking = qobject_cast<frmServiceAddress*>(modal);
        QVERIFY(asking != nullptr);
        explained = Child<QLabel>(*asking, "lblExplanation")->text();
        Child<TextBox>(*asking, "txtServiceUrl")->SetText(QString::fromStdString(server.baseUrl()));
        CancelLogin();
        QTest::mouseClick(Child<ImageButton>(*asking, "imgOK"), Qt::LeftButton);
    });
    QCOMPARE(Finish(program.Start()), StartupOutcome::LoginCancelled);
    QVERIFY2(explained.contains(QString::fromStdString(install.inputs.serviceBaseUrl)),
             qPrintable(explained));
    QCOMPARE(program.context().service.BaseUrl(), server.baseUrl());
    QCOMPARE(LoadServiceAddress(file), std::optional<std::string>(server.baseUrl()));
    // The lists came from the corrected address.
    QCOMPARE(Session().IdPatterns, (std::vector<std::string>{"*id*", "", "*user*"}));
}

// The start-up's requests find a web server, not the service, at the
// address: the login form says so at once with the address box, the pattern
// lists of that address are not kept, and the login at the corrected
// address reads them from the service.
void StartupTest::anAddressAnsweringAsAnotherSiteIsNamedAtTheLogin_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("version.dat tells") << QStringList{};
    // Without the update check the pattern lists are the start's requests.
    QTest::newRow("the lists tell") << QStringList{"/noupdate"};
}

void StartupTest::anAddressAnsweringAsAnotherSiteIsNamedAtTheLogin() {
    QFETCH(QStringList, arguments);
    GuiWorld world;
    StubServer wrong(Always("<!DOCTYPE html><html><title>404 Not Found</title></html>", 404));
    StubServer right(Service(BuildAppVersion(), "OK"));
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    Install install(world, wrong.baseUrl(), args);
    ClientProgram program(install.inputs, world.prompts, world.shell);
    const std::filesystem::path file = world.path("service.ini");
    program.context().serviceAddress.file = file;
    QString reason;
    bool boxOffered = false;
    WhenModal([&](QWidget* modal) {
        auto* login = qobject_cast<frmLogin*>(modal);
        QVERIFY(login != nullptr);
        reason = Child<QLabel>(*login, "lblReason")->text();
        auto* address = login->findChild<TextBox*>(QStringLiteral("txtServiceUrl"));
        boxOffered = address != nullptr && address->isVisible();
        QVERIFY(boxOffered);
        // Asked first: the focus waits there once the form is up.
        login->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(login));
        QCOMPARE(login->focusWidget(), static_cast<QWidget*>(address));
        address->SetText(QString::fromStdString(right.baseUrl()));
        Child<TextBox>(*login, "txtID")->SetText("alice");
        Child<TextBox>(*login, "txtPwd")->SetText("pw");
        QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
    });
    QCOMPARE(Finish(program.Start()), StartupOutcome::SessionStarted);
    QVERIFY2(reason.startsWith(Ko("서비스 주소가 맞지 않습니다.")), qPrintable(reason));
    QVERIFY(boxOffered);
    for (const ShownMessage& message : world.prompts.messages)
        QVERIFY2(!message.text.contains(Ko("로그인을 실패")), qPrintable(message.text));
    QCOMPARE(program.context().service.BaseUrl(), right.baseUrl());
    QCOMPARE(LoadServiceAddress(file), std::optional<std::string>(right.baseUrl()));
    // Read again from the service once the session began.
    QTRY_COMPARE(Session().IdPatterns, (std::vector<std::string>{"*id*", "", "*user*"}));
    QCOMPARE(Session().PwdPatterns, (std::vector<std::string>{"*pass*\r", "*pwd*"}));
    for (const std::string& target : wrong.targets())
        QVERIFY2(!target.starts_with("/favorite_list") && !target.starts_with("/get_category"),
                 target.c_str());
    program.sessions().MainWindow()->mnuExit_Click();
}

void StartupTest::loginOpensTheMainWindowAndLogoutReturns() {
    GuiWorld world;
    StubServer server(Service(BuildAppVersion(), "OK"));
    Install install(world, server.baseUrl());
    ClientProgram program(install.inputs, world.prompts, world.shell);
    LogIn(" Alice ");
    QCOMPARE(Finish(program.Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> first = program.sessions().MainWindow();
    QVERIFY(first != nullptr);
    QVERIFY(first->isVisible());
    QCOMPARE(Session().CurrentUserId, std::string("alice"));
    QVERIFY(Session().IsLoggedIn);
    QCOMPARE(Session().SessionCipherKey, DeriveSessionKey("alice"));
    QCOMPARE(install.endProgramCalls, 0);

    // A logout unloads the window for real and asks for a login again.
    first->setGeometry(70, 80, 320, 500);
    LogIn("bob");
    program.sessions().Logout();
    // The login form is shown, not run: the session goes on at its end.
    QTRY_VERIFY(program.sessions().MainWindow() != nullptr);
    QCOMPARE(install.endProgramCalls, 0);
    QCOMPARE(Session().CurrentUserId, std::string("bob"));
    frmMain* second = program.sessions().MainWindow();
    QVERIFY(second != nullptr);
    QVERIFY(second->isVisible());
    QVERIFY2(first.isNull() || !first->isVisible(), "the first session's window is gone");
    SettingsRecord saved;
    QVERIFY(LoadSettings(program.context().settingsFile, saved).ok);
    QCOMPARE(saved.MainLeft, 70.0f * 15);
    QCOMPARE(saved.MainWidth, 320.0f * 15);
    QCOMPARE(second->geometry(), QRect(70, 80, 320, 500));

    // Cancelling the login after a logout ends the program.
    CancelLogin();
    program.sessions().Logout();
    QTRY_COMPARE(install.endProgramCalls, 1);
    QVERIFY(program.sessions().MainWindow() == nullptr);
    QVERIFY(!Session().IsLoggedIn);
    QVERIFY(Session().CurrentUserId.empty());
}

void StartupTest::exitCommandEndsTheProgram() {
    GuiWorld world;
    StubServer server(Service(BuildAppVersion(), "OK"));
    Install install(world, server.baseUrl());
    ClientProgram program(install.inputs, world.prompts, world.shell);
    LogIn("alice");
    QCOMPARE(Finish(program.Start()), StartupOutcome::SessionStarted);
    program.sessions().MainWindow()->mnuExit_Click();
    QCOMPARE(install.endProgramCalls, 1);
    QVERIFY(program.sessions().MainWindow() == nullptr);
}

void StartupTest::endingFromOutsideUnloadsForReal() {
    GuiWorld world;
    StubServer server(Service(BuildAppVersion(), "OK"));
    Install install(world, server.baseUrl());
    ClientProgram program(install.inputs, world.prompts, world.shell);
    LogIn("alice");
    QCOMPARE(Finish(program.Start()), StartupOutcome::SessionStarted);
    frmMain* main = program.sessions().MainWindow();
    QTRY_VERIFY(main->ListsLoaded());
    Settings().ExitTray = true;  // hiding to the tray is no way out here
    main->setGeometry(20, 30, 300, 400);

    // With the settings window open over the main window.
    bool settingsWindowClosed = false;
    WhenModal([&](QWidget* modal) {
        QCOMPARE(modal->objectName(), QString("frmConfig"));
        program.sessions().EndFromOutside();
        settingsWindowClosed = !modal->isVisible();
    });
    QVERIFY(TriggerAction(*main, "mnuConfig"));
    QTRY_VERIFY(settingsWindowClosed);
    QCOMPARE(install.endProgramCalls, 1);
    QVERIFY(program.sessions().MainWindow() == nullptr);
    SettingsRecord saved;
    QVERIFY(LoadSettings(program.context().settingsFile, saved).ok);
    QCOMPARE(saved.MainLeft, 20.0f * 15);

    // Once ended, the program shows no login form again.
    bool loginShown = false;
    ModalWait none = WhenModal([&](QWidget* modal) {
        loginShown = true;
        modal->close();
    });
    QVERIFY(!Finish(program.sessions().ShowLoginAndMain()));
    none.Stop();
    QVERIFY(!loginShown);
    QCOMPARE(install.endProgramCalls, 2);

    // At the login form, the form closes and the program ends.
    ClientProgram fresh(install.inputs, world.prompts, world.shell);
    WhenModal([&](QWidget*) { fresh.sessions().EndFromOutside(); });
    QVERIFY(!Finish(fresh.sessions().ShowLoginAndMain()));
    QCOMPARE(install.endProgramCalls, 3);
}

void StartupTest::terminationSignalArrivesAsAnEvent() {
    TerminationSignals watcher;
    QVERIFY(watcher.active());
    TerminationSignals second;
    QVERIFY2(!second.active(), "one watcher at a time");
    QSignalSpy received(&watcher, &TerminationSignals::Received);
    ::raise(SIGTERM);
    QVERIFY(received.wait());
    QCOMPARE(received.front().front().toInt(), SIGTERM);
}

// The start-up's own message box runs a loop of its own before the
// program's; a termination signal then closes it and ends the program
// instead of going on to the login form.
void StartupTest::terminationSignalEndsTheStartAtItsMessage() {
    GuiWorld world;
    StubServer server(Service("9.9.9"));
    Install install(world, server.baseUrl());
    QtPrompts realBoxes;
    ClientProgram program(install.inputs, realBoxes, world.shell);
    TerminationSignals termination;
    QVERIFY(termination.active());
    QObject::connect(&termination, &TerminationSignals::Received, &program.sessions(),
                     [&program](int) { program.sessions().EndFromOutside(); });
    bool boxSeen = false;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr)
            return;
        boxWatch.stop();
        boxSeen = true;
        ::raise(SIGTERM);
    });
    boxWatch.start(5);
    // Were the start to go on, its login form is closed to end the test.
    bool loginShown = false;
    QTimer loginWatch;
    QObject::connect(&loginWatch, &QTimer::timeout, [&loginShown] {
        if (auto* login = qobject_cast<frmLogin*>(QApplication::activeModalWidget())) {
            loginShown = true;
            login->close();
        }
    });
    loginWatch.start(5);

    QCOMPARE(Finish(program.Start()), StartupOutcome::EndedFromOutside);
    QVERIFY(boxSeen);
    QVERIFY(!loginShown);
    QVERIFY(OnlyStartupRequests(server.targets()));
    QVERIFY(program.sessions().MainWindow() == nullptr);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::StartupTest)
#include "tst_startup.moc"
