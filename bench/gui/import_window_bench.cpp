// The import of 10 000 bookmarks (the network benchmark's sample export)
// into a new category through the main window as the user runs it, against
// favorite-server on loopback; beside it the core's import alone (the same
// file read and planned, the category made, ImportRun::RunInFlight with as
// many requests in flight, the order set) into a second server: what the
// window adds (its request objects, the progress window, the category read
// back and shown at the end).
//
// Prints per run both times, their ratio, the requests sent, and the time
// of the window's last step (the category read back and shown) on its own.
// Goal: the window within 1.2x of the core.
//
//   build/bench/gui/import_window_bench [RUNS]     (default 2, at most 5)
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/request.h"
#include "app_core/login_rules.h"
#include "bench_figures.h"
#include "exchange/bookmark_html_reader.h"
#include "exchange/import_plan.h"
#include "exchange/import_requests.h"
#include "exchange/import_run.h"
#include "gui_test_support.h"
#include "main/favorites_panel.h"
#include "main/frm_main.h"
#include "main/import_source_chooser.h"
#include "main/main_actions.h"
#include "main/pc_import.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "sample_bookmark_export.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace {

constexpr char kUser[] = "importbench";
constexpr double kGoal = 1.2;
using fav::bench::Clock;
using fav::bench::CpuMilliseconds;
using fav::bench::MillisecondsSince;

bool Register(const std::string& baseUrl) {
    return fav::HttpGet(fav::BuildAddUserUrl(baseUrl, kUser, "bench password")) == "OK";
}

// The core's import as the window runs it, without the window.
int CoreImport(const fav::ServiceClient& service, const std::filesystem::path& file) {
    const fav::ImportedTree tree = fav::ReadBookmarkHtml(file);
    fav::ImportRun run(fav::PrepareImport(tree.items));
    const std::int32_t category = fav::AddCategoryNamed(service, "PC 즐겨찾기");
    if (category < 1)
        return -1;
    fav::ImportRunOptions options;
    options.window = fav::kImportWindow;
    run.RunInFlight(fav::ServiceImportRequests(service, category), options);
    service.Call(fav::Op::FavoriteSetSortno, {std::to_string(category)});
    return run.counts().foldersAdded + run.counts().sitesAdded;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 2, 1, 5);

    fav::Session().CurrentUserId = kUser;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
    fav::Session().IsLoggedIn = true;

    fav::testing::ReferenceServer windowServer, coreServer;
    const std::string windowUrl = windowServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    const std::string coreUrl = coreServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    if (windowUrl.empty() || coreUrl.empty() || !Register(windowUrl) || !Register(coreUrl)) {
        std::fprintf(stderr, "favorite-server did not start\n");
        return 1;
    }
    QTemporaryDir home;
    const std::filesystem::path file = home.filePath("bookmarks.html").toStdString();
    std::ofstream(file) << fav::bench::MakeSampleExport();

    std::atomic<std::size_t> requests = 0;
    fav::testing::ScriptedPrompts prompts;
    fav::AppContext context;
    context.prompts = &prompts;
    context.settingsFile = home.filePath("favorite.ini").toStdString();
    context.pcSources.home = home.filePath("home").toStdString();
    context.pcSources.pcFavorites = home.filePath("home/Favorites").toStdString();
    context.service = fav::ServiceClient(windowUrl, [&requests](const std::string& url) {
        ++requests;
        return fav::HttpGet(url);
    });
    const fav::ServiceClient coreService(coreUrl, [&requests](const std::string& url) {
        ++requests;
        return fav::HttpGet(url);
    });

    fav::frmMain main(context);
    main.show();
    while (!main.ListsLoaded())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    std::printf("%-4s %10s %10s %8s %10s %10s %13s %11s %10s\n", "run", "window ms", "core ms",
                "ratio", "window rq", "core rq", "window cpu ms", "core cpu ms", "reload ms");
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
        requests = 0;
        const double windowCpuStart = CpuMilliseconds();
        const Clock::time_point windowStart = Clock::now();
        main.Actions().Action(fav::MainCommand::Import)->trigger();
        // Waits for events without a time limit: the timed overload never
        // sleeps, and a spinning window thread would take a core from the
        // import it measures.
        while (main.Importing || main.Requests().Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double windowMs = MillisecondsSince(windowStart);
        const double windowCpu = CpuMilliseconds() - windowCpuStart;
        const std::size_t windowRequests = requests;
        const QString said = prompts.messages.empty() ? QString() : prompts.messages.back().text;
        // The window's last step alone: the new category read back and shown.
        const Clock::time_point reloadStart = Clock::now();
        fav::Task<void> reload = main.Favorites()->Reload(main.Favorites()->SelectedCategoryIdx());
        while (!reload.Done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double reloadMs = MillisecondsSince(reloadStart);

        requests = 0;
        const double coreCpuStart = CpuMilliseconds();
        const Clock::time_point coreStart = Clock::now();
        const int stored = CoreImport(coreService, file);
        const double coreMs = MillisecondsSince(coreStart);
        const double coreCpu = CpuMilliseconds() - coreCpuStart;

        const QString expected =
            fav::Ko("사이트: %1개 가져옴, 0개 실패")
                .arg(fav::bench::kExportFolders * fav::bench::kExportSitesPerFolder);
        if (!said.contains(expected) || stored < 1) {
            std::fprintf(stderr, "run %d: the imports did not store everything: %s\n", run,
                         qPrintable(said));
            return 1;
        }
        const double ratio = windowMs / coreMs;
        ratios.push_back(ratio);
        std::printf("%-4d %10.0f %10.0f %8.2f %10zu %10zu %13.0f %11.0f %10.0f\n", run, windowMs,
                    coreMs, ratio, windowRequests, std::size_t{requests}, windowCpu, coreCpu,
                    reloadMs);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("median ratio %.2f (goal: within %.1fx) %s\n", median, kGoal,
                median <= kGoal ? "met" : "NOT MET");
    fav::SiteList().reset();
    return 0;
}
