// The time from a change by another device to this PC's tree: the main window
// reaches favorite-server through the latency relay (100 ms round trip by
// default), the other device straight, and the other device adds a site into
// the shown category RUNS times. Each run is timed from the other device's
// answer until the site's node is in the window's tree, the held watch
// request, the category list read again and the category reloaded included.
//
// Prints each run, then the median and the largest. Goal: within 2 000 ms at
// a 100 ms round trip. The server is the program's own, which reports
// changes (the watch): a window that is never told of one, or a change that
// never reaches the tree within 10 s, fails the run.
//
//   build/bench/gui/propagation_bench [RUNS] [RTT_MS]   (default 10 runs, 100 ms)
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/prompts.h"
#include "bench_figures.h"
#include "latency_proxy_process.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "reference_server.h"
#include "refused_requests.h"
#include "server_favorites.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace {

constexpr double kGoalMs = 2000;
using fav::bench::Clock;
using fav::bench::MillisecondsSince;

// Runs the window's events until `done` or `ms` pass; false on the time-out.
template <typename Done>
bool WaitFor(Done done, int ms) {
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (MillisecondsSince(start) > ms)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 10, 1, 100);
    const double rttMs = argc > 2 ? std::atof(argv[2]) : 100;

    fav::testing::ReferenceServer server;
    const std::string direct = server.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    if (direct.empty()) {
        std::fprintf(stderr, "favorite-server did not start\n");
        return 1;
    }
    const int serverPort = std::atoi(direct.substr(direct.rfind(':') + 1).c_str());
    fav::bench::LatencyProxy relay(LATENCY_PROXY_BINARY, serverPort, rttMs);
    if (relay.port() == 0) {
        std::fprintf(stderr, "the latency relay did not start\n");
        return 1;
    }
    const std::string slow = "http://127.0.0.1:" + std::to_string(relay.port()) + "/";
    // The session cookie is kept per address: the window's requests go to
    // the relay's, so the login goes there too.
    if (!fav::testing::RegisterAndLogIn(slow, "propagationbench")) {
        std::fprintf(stderr, "no login\n");
        return 1;
    }
    const fav::ServiceClient other(slow, &fav::HttpGet);
    const std::int32_t category = fav::AddCategoryNamed(other, "개인");
    const fav::ServiceClient otherDirect(direct, [&other](const std::string& url) {
        // The other device's own requests skip the relay: only this PC's
        // way is slow. The session cookie is the relay's address's.
        return fav::HttpGetWith(fav::HttpOptions{.keepCookies = false,
                                                 .cookies = std::make_shared<const fav::SecretText>(
                                                     fav::SessionCookies({}, other.BaseUrl()))},
                                url);
    });

    fav::QtPrompts prompts;
    QTemporaryDir home;
    fav::AppContext context;
    context.prompts = &prompts;
    context.settingsFile = home.filePath("favorite.ini").toStdString();
    const fav::bench::RefusedRequests refused;
    context.service = fav::JobServiceClient(slow, refused.Transport());
    fav::frmMain main(context);
    main.show();
    if (!WaitFor([&main] { return main.ListsLoaded(); }, 30000)) {
        std::fprintf(stderr, "the lists did not load\n");
        return 1;
    }
    if (!main.Favorites()->Revisions().Told()) {
        std::fprintf(stderr, "propagation_bench: the service reported no revision to watch\n");
        return 1;
    }
    fav::FavoritesTreeView& tree = *main.Favorites()->tvList();
    // The watch is held by now.
    WaitFor([] { return false; }, 1000);

    std::printf("round trip %.0f ms\n%-4s %12s\n", rttMs, "run", "to tree ms");
    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const std::int32_t site =
            fav::testing::StoreSite(otherDirect, category, 0, "새 사이트", "http://new.example/");
        const Clock::time_point changed = Clock::now();
        const QString key = "site" + QString::number(site);
        if (site < 1) {
            std::fprintf(stderr, "propagation_bench: run %d: the other device's add failed\n", run);
            return 1;
        }
        if (!WaitFor([&] { return tree.Node(key) != nullptr; }, 10000)) {
            std::fprintf(stderr, "propagation_bench: run %d: the site never reached the tree\n",
                         run);
            return 1;
        }
        times.push_back(MillisecondsSince(changed));
        if (refused.Count() > 0) {
            std::fprintf(stderr,
                         "propagation_bench: the service refused %d of the window's requests for "
                         "want of a session\n",
                         refused.Count());
            return 1;
        }
        std::printf("%-4d %12.0f\n", run, times.back());
        // A pause between changes, as between a user's edits.
        WaitFor([] { return false; }, 300);
    }
    const double median = fav::bench::Median(times);
    const double largest = *std::max_element(times.begin(), times.end());
    std::printf("median %.0f ms, largest %.0f ms; goal %.0f ms: %s\n", median, largest, kGoalMs,
                largest <= kGoalMs ? "met" : "missed");
    main.mnuExit_Click();
    return 0;
}
