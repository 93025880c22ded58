// The import of 10 000 bookmarks (the network benchmark's sample export)
// through the main window as a user runs it (the chooser, the progress
// window, the result and the category shown), against favorite-server on
// loopback with sessions on as it ships, beside buku importing the same
// file into a fresh database of its own: one run of each in turn, so both
// see the same load on a shared machine.
//
// Prints each run's two wall times and their ratio, and the CPU time of this
// process (the window and its transfers), of favorite-server and of buku.
// Goal: the window within 1.5x of buku.
//
//   build/bench/gui/import_beside_buku [RUNS] [--sessions off]
//
// RUNS defaults to 3 (at most 7); "--sessions off" runs the server without
// sessions, for what the session check on every request costs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app_core/login_rules.h"
#include "bench_figures.h"
#include "gui_test_support.h"
#include "main/favorites_panel.h"
#include "main/frm_main.h"
#include "main/import_source_chooser.h"
#include "main/main_actions.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "sample_bookmark_export.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/session_state.h"

namespace {

constexpr char kUser[] = "bukubench";
constexpr char kPassword[] = "bench password";
constexpr double kGoal = 1.5;
using fav::bench::Clock;
using fav::bench::CpuMilliseconds;
using fav::bench::MillisecondsSince;

// Registered, then logged in: the session's cookie is the transport's.
bool LogIn(const std::string& baseUrl) {
    return fav::HttpGet(fav::BuildAddUserUrl(baseUrl, kUser, kPassword)) == "OK" &&
           fav::HttpGet(fav::BuildLoginCheckUrl(baseUrl, kUser, kPassword)) == "OK";
}

// User and system time of the children waited for so far (buku).
double ChildrenCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// User and system time of another process, from /proc; -1 when unknown.
double ProcessCpuMilliseconds(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size() && fields.size() < 15) {
        const std::size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        at = space == std::string::npos ? text.size() : space + 1;
    }
    if (fields.size() < 13)
        return -1;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * 1000 / ticks;
}

// buku's import of `file` into a database of its own under `scratch`, in
// milliseconds; -1 when buku is missing or failed.
double RunBuku(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch / "data");
    const std::string command = "command -v buku >/dev/null 2>&1 || exit 127; HOME='" +
                                scratch.string() + "' XDG_DATA_HOME='" +
                                (scratch / "data").string() + "' buku --nostdin --tacit -i '" +
                                file.string() + "' </dev/null >/dev/null 2>&1";
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = MillisecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 3, 1, 7);
    const bool sessions =
        !(argc > 3 && std::string(argv[2]) == "--sessions" && std::string(argv[3]) == "off");

    fav::testing::ReferenceServer server;
    const std::string url =
        server.Start(QStringLiteral(FAVORITE_SERVER_BINARY), {}, {}, QStringLiteral("127.0.0.1:0"),
                     sessions ? QStringList{} : QStringList{"--sessions", "off"});
    if (url.empty() || !LogIn(url)) {
        std::fprintf(stderr, "favorite-server did not start or refused the login\n");
        return 1;
    }
    fav::Session().CurrentUserId = kUser;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
    fav::Session().IsLoggedIn = true;

    QTemporaryDir home;
    const std::filesystem::path file = home.filePath("bookmarks.html").toStdString();
    std::ofstream(file) << fav::bench::MakeSampleExport();
    const std::filesystem::path scratch = home.filePath("buku").toStdString();

    fav::testing::ScriptedPrompts prompts;
    fav::AppContext context;
    context.prompts = &prompts;
    context.settingsFile = home.filePath("favorite.ini").toStdString();
    context.pcSources.home = home.filePath("home").toStdString();
    context.pcSources.pcFavorites = home.filePath("home/Favorites").toStdString();
    // The program's own transport, as the window uses it.
    context.service = fav::JobServiceClient(url);

    fav::frmMain main(context);
    main.show();
    while (!main.ListsLoaded())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    std::printf("sessions %s\n", sessions ? "on" : "off");
    std::printf("%-4s %10s %10s %7s %13s %13s %11s\n", "run", "window ms", "buku ms", "ratio",
                "window cpu ms", "server cpu ms", "buku cpu ms");
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        prompts.yesNoAnswers = {true};
        prompts.openFileAnswers = {QString::fromStdString(file.string())};
        prompts.Clear();
        fav::testing::WhenModal([](QWidget* modal) {
            auto* chooser = qobject_cast<fav::frmImportSource*>(modal);
            if (chooser == nullptr)
                qFatal("the import's chooser did not open");
            fav::testing::Child<QListWidget>(*chooser, "lstSource")->setCurrentRow(0);
            fav::testing::Child<QRadioButton>(*chooser, "optNewCategory")->click();
            chooser->imgOK_Click();
        });
        const double windowCpuStart = CpuMilliseconds();
        const double serverCpuStart = ProcessCpuMilliseconds(server.ProcessId());
        const Clock::time_point windowStart = Clock::now();
        main.Actions().Action(fav::MainCommand::Import)->trigger();
        // Until the result is told, as the user sees it end. Waits for events
        // without a time limit, so the window thread takes no core from the
        // import it measures; a timer ends a run that never ends.
        bool overdue = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&overdue] { overdue = true; });
        limit.start(std::chrono::minutes(10));
        while ((prompts.messages.empty() || main.Importing) && !overdue)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double windowMs = MillisecondsSince(windowStart);
        const double windowCpu = CpuMilliseconds() - windowCpuStart;
        const double serverCpu = ProcessCpuMilliseconds(server.ProcessId()) - serverCpuStart;
        const QString said = prompts.messages.empty() ? QString() : prompts.messages.back().text;
        const QString expected =
            fav::Ko("사이트: %1개 가져옴, 0개 실패")
                .arg(fav::bench::kExportFolders * fav::bench::kExportSitesPerFolder);
        if (!said.contains(expected)) {
            std::fprintf(stderr, "run %d: the import did not store everything: %s\n", run,
                         qPrintable(said));
            return 1;
        }

        const double bukuCpuStart = ChildrenCpuMilliseconds();
        const double bukuMs = RunBuku(file, scratch);
        const double bukuCpu = ChildrenCpuMilliseconds() - bukuCpuStart;
        if (bukuMs < 0) {
            std::printf("%-4d %10.0f %10s %7s %13.0f %13.0f %11s\n", run, windowMs, "-", "-",
                        windowCpu, serverCpu, "-");
            continue;
        }
        ratios.push_back(windowMs / bukuMs);
        std::printf("%-4d %10.0f %10.0f %7.2f %13.0f %13.0f %11.0f\n", run, windowMs, bukuMs,
                    windowMs / bukuMs, windowCpu, serverCpu, bukuCpu);
        std::fflush(stdout);
    }
    if (ratios.empty()) {
        std::printf("buku is not installed or failed: no comparison (scripts/setup installs it)\n");
    } else {
        const double median = fav::bench::Median(ratios);
        std::printf("median ratio %.2f (goal: within %.1fx buku) %s\n", median, kGoal,
                    median <= kGoal ? "met" : "NOT met");
    }
    fav::SiteList().reset();
    return 0;
}
