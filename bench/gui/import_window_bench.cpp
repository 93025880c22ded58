// The import of 10 000 bookmarks (the network benchmark's sample export)
// into a new category through the main window as the user runs it, against
// favorite-server on loopback; beside it the core's import alone (the same
// file read and planned, the category made, ImportRun::RunInFlight with as
// many requests in flight, the order set) into a second server: what the
// window adds (its request objects, the progress window, the category read
// back and shown at the end). Both run through the same plain transport, so
// neither sends bulks.
//
// Prints per run both times, their ratio, the requests sent, and the time
// of the window's last step (the category read back and shown) on its own.
// Goal: the window within 1.2x of the core.
//
//   build/bench/gui/import_window_bench [RUNS] [--smoke]   (default 2, at most 5)
//
// "--smoke" runs once with 50 bookmarks and judges no goal: it checks that
// both imports store everything.
#include <QApplication>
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

#include "bench_figures.h"
#include "bench_run.h"
#include "event_wait.h"
#include "exchange/bookmark_html_reader.h"
#include "exchange/import_plan.h"
#include "exchange/import_requests.h"
#include "exchange/import_run.h"
#include "main/favorites_panel.h"
#include "main/frm_main.h"
#include "main/pc_import.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "refused_requests.h"
#include "sample_bookmark_export.h"
#include "server_favorites.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "window_import.h"

namespace {

constexpr char kUser[] = "importbench";
constexpr double kGoal = 1.2;
constexpr auto kRunLimit = std::chrono::minutes(10);
using fav::bench::Clock;
using fav::bench::CpuMilliseconds;
using fav::bench::MillisecondsSince;

int Fail(const std::string& what) {
    return fav::bench::Fail("import_window_bench", what);
}

// The core's import as the window runs it, without the window.
fav::ImportCounts CoreImport(const fav::ServiceClient& service, const std::filesystem::path& file) {
    const fav::ImportedTree tree = fav::ReadBookmarkHtml(file);
    fav::ImportRun run(fav::PrepareImport(tree.items));
    const std::int32_t category = fav::AddCategoryNamed(service, "PC 즐겨찾기");
    if (category < 1)
        return {};
    fav::ImportRunOptions options;
    options.window = fav::kImportWindow;
    run.RunInFlight(fav::ServiceImportRequests(service, category), options);
    service.Call(fav::Op::FavoriteSetSortno, {std::to_string(category)});
    return run.counts();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [runs, smoke] = fav::bench::ReadRunArguments(argc, argv, 2, 5);
    const int folders = smoke ? 10 : fav::bench::kExportFolders;
    const int sites = folders * (smoke ? 5 : fav::bench::kExportSitesPerFolder);

    fav::testing::ReferenceServer windowServer, coreServer;
    const std::string windowUrl = windowServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    const std::string coreUrl = coreServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    if (windowUrl.empty() || coreUrl.empty())
        return Fail("favorite-server did not start");
    // The same account on both; each address keeps its own session cookie.
    if (!fav::testing::RegisterAndLogIn(windowUrl, kUser) ||
        !fav::testing::RegisterAndLogIn(coreUrl, kUser))
        return Fail("favorite-server refused the registration or the login");
    QTemporaryDir home;
    const std::filesystem::path file = home.filePath("bookmarks.html").toStdString();
    std::ofstream(file) << fav::bench::MakeSampleExport(folders, sites / folders);

    // Both through the same plain transport, counting the requests.
    const fav::bench::RefusedRequests refused;
    std::atomic<std::size_t> requests = 0;
    const auto counted = [&requests, transport = refused.Transport()](const std::string& url) {
        ++requests;
        return fav::HttpGetWith(transport, url);
    };
    const fav::ServiceClient coreService(coreUrl, counted);
    fav::bench::ImportWindow window(fav::ServiceClient(windowUrl, counted), home);
    if (!window.Show(std::chrono::seconds(30)))
        return Fail("the main window's lists did not load");
    fav::frmMain& main = window.Main();

    std::printf("%d bookmarks in %d folders\n", sites, folders);
    std::printf("%-4s %10s %10s %8s %10s %10s %13s %11s %10s\n", "run", "window ms", "core ms",
                "ratio", "window rq", "core rq", "window cpu ms", "core cpu ms", "reload ms");
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        const std::string name = "run " + std::to_string(run) + ": ";
        requests = 0;
        const fav::bench::WindowImportRun imported = window.Import(file, kRunLimit);
        const std::size_t windowRequests = requests;
        if (!imported.ended)
            return Fail(name + "the window's import did not end in time");
        if (!imported.said.startsWith(fav::bench::ImportWindow::AllStored(folders, sites)))
            return Fail(name + "the window's import did not store everything: " +
                        imported.said.toStdString());
        if (window.ShownNodes() != 1 + folders + sites)
            return Fail(name + "the window does not show what it imported");

        // The window's last step alone: the new category read back and shown.
        const Clock::time_point reloadStart = Clock::now();
        fav::Task<void> reload = main.Favorites()->Reload(main.Favorites()->SelectedCategoryIdx());
        if (!fav::bench::RunEventsUntil([&reload] { return reload.Done(); },
                                        std::chrono::minutes(1)))
            return Fail(name + "the category's reload did not end in time");
        const double reloadMs = MillisecondsSince(reloadStart);

        requests = 0;
        const double coreCpuStart = CpuMilliseconds();
        const Clock::time_point coreStart = Clock::now();
        const fav::ImportCounts stored = CoreImport(coreService, file);
        const double coreMs = MillisecondsSince(coreStart);
        const double coreCpu = CpuMilliseconds() - coreCpuStart;
        if (stored.foldersAdded != folders || stored.sitesAdded != sites ||
            stored.foldersFailed + stored.sitesFailed > 0)
            return Fail(name + "the core's import stored " + std::to_string(stored.foldersAdded) +
                        " folders and " + std::to_string(stored.sitesAdded) + " sites");
        if (refused.Count() > 0)
            return Fail(name + "the service refused " + std::to_string(refused.Count()) +
                        " requests for want of a session");

        const double ratio = imported.ms / coreMs;
        ratios.push_back(ratio);
        std::printf("%-4d %10.0f %10.0f %8.2f %10zu %10zu %13.0f %11.0f %10.0f\n", run, imported.ms,
                    coreMs, ratio, windowRequests, std::size_t{requests}, imported.cpuMs, coreCpu,
                    reloadMs);
    }
    const double median = fav::bench::Median(ratios);
    fav::SiteList().reset();
    if (smoke) {
        std::printf("median ratio %.2f (a smoke run: no goal judged)\n", median);
        return 0;
    }
    std::printf("median ratio %.2f (goal: within %.1fx) %s\n", median, kGoal,
                median <= kGoal ? "met" : "NOT MET");
    return 0;
}
