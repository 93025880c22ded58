// The client's entry point: the application object, the start-up routine, and
// the event loop for the session it opens.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/browser_start_notice.h"
#include "app/idle_watch.h"
#include "app/prompts.h"
#include "app/qt_korean.h"
#include "app/request_task.h"
#include "app/skin.h"
#include "app_core/browser_choice.h"
#include "app_core/service_address.h"
#include "app_core/settings_folder.h"
#include "exchange/bookmark_sources.h"
#include "platform/browser_switch.h"
#include "platform/busy_cursor.h"
#include "platform/desktop_input_probe.h"
#include "platform/desktop_shell_open.h"
#include "platform/screen_lock_watch.h"
#include "platform/termination_signals.h"
#include "platform/window_activation.h"
#include "platform_core/wayland_activation_token.h"
#include "service/session_state.h"
#include "session/session_controller.h"
#include "session/startup.h"
#include "system/autostart_entry.h"
#include "system/core_dumps.h"

namespace {

fav::Task<void> StartProgram(fav::ClientProgram& program, bool& ended) {
    fav::Task<fav::StartupOutcome> started = program.Start();
    const fav::StartupOutcome outcome = co_await started;
    if (outcome == fav::StartupOutcome::SessionStarted)
        co_return;
    ended = true;
    QCoreApplication::exit(0);  // no effect before the loop runs; main then returns
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything holds a password: no core dump, no other process
    // reading this one's memory.
    if (const std::string failed = fav::DisableCoreDumps(); !failed.empty())
        std::fprintf(stderr, "favorite: core dumps stay possible: %s\n", failed.c_str());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("favorite"));
    // The main window's real unload ends the program, not the closing of the
    // last window: the login form returns after a logout.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(fav::AppIcon());
    fav::InstallQtKoreanTexts(app);
    fav::ApplySkin(app);

    fav::StartupInputs inputs;
    for (int i = 1; i < argc; ++i)
        inputs.arguments.emplace_back(argv[i]);
    inputs.programFile = QCoreApplication::applicationFilePath().toStdString();
    inputs.programFolder = QCoreApplication::applicationDirPath().toStdString();
    // An operator's own CA for an https service, trusted beside the system's.
    inputs.transport.extraCaFile = qEnvironmentVariable("FAVORITE_CA_FILE").toStdString();
    const std::filesystem::path settingsFolder =
        fav::ResolveSettingsFolder(inputs.programFolder).path;
    // FAVORITE_SERVICE_URL wins for tests and operators; then the user's
    // choice from the settings window; then the packaged address.
    const std::filesystem::path serviceFile = settingsFolder / fav::kServiceAddressFileName;
    const fav::ServiceAddressChoice service =
        fav::ChooseServiceAddress(qEnvironmentVariable("FAVORITE_SERVICE_URL").toStdString(),
                                  fav::LoadServiceAddress(serviceFile));
    inputs.serviceBaseUrl = service.address;
    const fav::ServiceAddressSetup serviceSetup{
        .file = serviceFile,
        .fromEnvironment = service.source == fav::ServiceAddressSource::Environment,
        .transport = inputs.transport,
    };
    inputs.autostartFile = fav::AutostartEntry::DefaultEntryFile();
    inputs.runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    if (fav::WindowsOnWayland()) {
        // A later start hands the running window its permission to come to
        // the front: the launcher's token, else one asked for with the
        // user's answer to its message, else one asked of the compositor
        // without a window (which may then only mark the window as wanting
        // attention).
        inputs.launcherToken = [] {
            std::string token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString();
            qunsetenv("XDG_ACTIVATION_TOKEN");
            return token;
        };
        inputs.tokenFrom = [](QWidget* box) { return fav::ActivationTokenFrom(box).toStdString(); };
        inputs.letFocusPass = [](QWidget* box, std::function<void()> then) {
            fav::WhenFocusLeft(box, std::chrono::seconds(3), std::move(then));
        };
        inputs.askedToken = [] {
            std::string note;
            const auto asked =
                fav::RequestActivationToken(nullptr, "favorite", std::chrono::seconds(1), &note);
            if (!asked)
                qWarning("favorite: no activation token: %s", note.c_str());
            return asked.value_or(std::string());
        };
    }
    inputs.endProgram = [] { QCoreApplication::quit(); };

    fav::QtPrompts prompts;
    fav::DesktopShellOpener shell;
    // What the chosen browser cannot open goes to the desktop, from the
    // browser's thread by way of this one.
    fav::ApplicationThreadOpener desktop(shell);
    fav::BrowserStartNotice browserStart;
    // Sites open in the browser the user chose (Firefox, Chromium, Chrome or
    // the desktop's default), a copy of the program's own started on the
    // first opening; it lives as long as the program, across logouts, and
    // its windows stay open for the user when the program ends. It is driven
    // from a thread of its own, so a browser that hangs never freezes a
    // window; starting it takes seconds, on yet another thread, while the
    // window shows the busy cursor. At the end what waits for the browser's
    // thread is dropped; only a call under way is waited for.
    fav::BrowserSwitch browser(
        desktop, fav::BrowserSwitch::Setup{
                     .choiceFile = settingsFolder / fav::kBrowserChoiceFileName,
                     .configured = qEnvironmentVariable("FAVORITE_BROWSER").toStdString(),
                     .pathVariable = qEnvironmentVariable("PATH").toStdString(),
                     .busy =
                         [&browserStart](bool busy) {
                             browserStart.Tell(busy);
                             QMetaObject::invokeMethod(
                                 qApp,
                                 [busy] {
                                     if (busy)
                                         fav::ShowBusyCursor(Qt::BusyCursor);
                                     else
                                         fav::HideBusyCursor();
                                 },
                                 Qt::QueuedConnection);
                         },
                     .headless = false,
                     .firefoxPreferences = {},
                 });
    fav::ClientProgram program(std::move(inputs), prompts, shell);
    program.context().browser = &browser.Thread();
    program.context().browserChooser = &browser;
    program.context().browserStart = &browserStart;
    program.context().serviceAddress = serviceSetup;
    // The idle check remembers the last activity for the whole process.
    fav::BootTimeClock idleClock;
    const fav::DesktopIdleInput idleInput = fav::MakeDesktopIdleInput(idleClock);
    std::unique_ptr<fav::IdleWatch> idleWatch =
        idleInput.desktop != nullptr
            ? std::make_unique<fav::IdleWatch>(*idleInput.desktop, idleClock, idleInput.kind)
            : std::make_unique<fav::IdleWatch>(*idleInput.probe, idleClock, nullptr,
                                               idleInput.kind);
    fav::IdleWatch& idle = *idleWatch;
    program.context().idle = &idle;
    program.context().pcSources = fav::ReadSourceEnvironment();
    program.sessions().WatchIdle(idle);
    fav::ScreenLockWatch screenLock(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    program.sessions().WatchScreenLock(screenLock);
    fav::TerminationSignals termination;
    QObject::connect(&termination, &fav::TerminationSignals::Received, &app,
                     [&program](int) { program.sessions().EndFromOutside(); });
    // The start-up's requests are answered by the event loop below; a start
    // that ends without a session ends the program, at once or from there.
    bool ended = false;
    auto starting = StartProgram(program, ended);
    if (ended)
        return 0;
    return app.exec();
}
