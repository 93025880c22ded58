// Paste of a copied subtree of 1 000 folders and sites into another category,
// through the main window as the user does it, against favorite-server on
// loopback; beside it the core's paste alone (PasteInFlight, the same
// requests with as many in flight) into a second server holding the same
// data: what the window adds (its request object, the progress and each
// stored node shown in the tree as it comes).
//
// The subtree: one folder holding 9 folders, each holding 10 folders; 900
// sites spread over them, a third with a login. The paste sends 1 100
// requests: a name check and the add for each folder, the add for each site.
//
// Prints per run the paste through the window, the core's paste, and their
// ratio. Goal: the paste within 1.3x of the core's.
//
//   build/bench/gui/paste_bench [RUNS] [--smoke]     (default 3, at most 8)
//
// "--smoke" pastes once a subtree of 2 folders holding 2 folders each, with
// 14 sites, and judges no goal: it checks that both pastes stored the same
// tree and that the window shows it.
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app_core/login_rules.h"
#include "app_core/settings.h"
#include "bench_figures.h"
#include "bench_run.h"
#include "event_wait.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/tree_clipboard.h"
#include "model/clipboard_paste.h"
#include "model/favorite_list.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "refused_requests.h"
#include "server_favorites.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"
#include "shown_nodes.h"

namespace {

constexpr char kUser[] = "pastebench";
constexpr double kGoal = 1.3;
constexpr auto kStepLimit = std::chrono::minutes(5);
using fav::bench::Clock;
using fav::bench::CpuMilliseconds;
using fav::bench::MillisecondsSince;

using fav::bench::NodesFrom;

int Fail(const std::string& what) {
    return fav::bench::Fail("paste_bench", what);
}

// The copied subtree: one folder holding `middles` folders, each holding
// `middleSites` sites and `inners` folders of `innerSites` sites.
struct Shape {
    int middles = 9, middleSites = 10, inners = 10, innerSites = 9;
    int Items() const { return 1 + middles * (1 + middleSites + inners * (1 + innerSites)); }
};

// The same user, categories and subtree on a fresh server: both servers hand
// out the same indexes, so a request recorded against one fits the other.
struct Prepared {
    std::int32_t source = 0;
    std::int32_t subtree = 0;  // the copied folder
};

Prepared Prepare(const std::string& baseUrl, const Shape& shape) {
    // The session's cookie is then HttpGet's for this address.
    if (!fav::testing::RegisterAndLogIn(baseUrl, kUser))
        return {};
    const fav::ServiceClient service(baseUrl, &fav::HttpGet);
    Prepared prepared;
    prepared.source = fav::AddCategoryNamed(service, "원본");
    auto folder = [&](std::int32_t parent, const std::string& name) {
        std::string stored = name;
        return fav::AddFolderNamed(service, prepared.source, parent, stored);
    };
    int siteNumber = 0;
    auto sites = [&](std::int32_t parent, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(++siteNumber);
            const bool login = siteNumber % 3 == 0;
            fav::AddSite(
                service, prepared.source, parent,
                fav::SiteCipherTexts{fav::EncryptText("사이트 " + n),
                                     fav::EncryptText("https://www.site" + n + ".co.kr/index.html"),
                                     fav::EncryptText("키워드 " + n),
                                     fav::EncryptText(login ? "user" + n : ""),
                                     fav::EncryptText(login ? "비밀번호" + n : "")});
        }
    };
    prepared.subtree = folder(0, "복사할 폴더");
    for (int a = 1; a <= shape.middles; ++a) {
        const std::int32_t middle = folder(prepared.subtree, "폴더 " + std::to_string(a));
        sites(middle, shape.middleSites);
        for (int b = 1; b <= shape.inners; ++b)
            sites(folder(middle, "폴더 " + std::to_string(a) + "-" + std::to_string(b)),
                  shape.innerSites);
    }
    return prepared;
}

// The category's items as paths of names in list order: the two servers
// hand out indexes in the order the adds arrive, which differs between two
// pastes with several requests in flight.
std::vector<std::string> PathsOf(const fav::ServiceClient& service, std::int32_t category) {
    const fav::FavoriteList list = fav::ParseFavoriteList(
        service.Call(fav::Op::FavoriteList, {std::to_string(category)}), false);
    std::map<std::string, std::string> pathOf;
    std::vector<std::string> paths;
    for (const fav::TreeNode& node : list.tree.nodes()) {
        const std::string path = pathOf[node.parentKey] + "/" + node.text;
        pathOf[node.key] = path;
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [runs, smoke] = fav::bench::ReadRunArguments(argc, argv, 3, 8);
    const Shape shape = smoke ? Shape{2, 3, 2, 2} : Shape{};

    fav::testing::ReferenceServer windowServer, rawServer;
    const std::string windowUrl = windowServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    const std::string rawUrl = rawServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    if (windowUrl.empty() || rawUrl.empty())
        return Fail("favorite-server did not start");
    const Clock::time_point prepareStart = Clock::now();
    const Prepared prepared = Prepare(windowUrl, shape);
    const Prepared twin = Prepare(rawUrl, shape);
    if (prepared.subtree < 1 || twin.subtree != prepared.subtree)
        return Fail("the two servers do not hold the same data");
    std::printf("prepared the subtree of %d items on both servers in %.0f ms\n", shape.Items(),
                MillisecondsSince(prepareStart));

    // The program's transport, counting the requests; every transport here
    // keeps the session cookie its address's login left.
    const fav::bench::RefusedRequests refused;
    const fav::HttpOptions transport = refused.Transport();
    std::atomic<std::size_t> requests = 0;
    fav::QtPrompts prompts;
    QTemporaryDir home;
    fav::AppContext context;
    context.prompts = &prompts;
    context.settingsFile = home.filePath("favorite.ini").toStdString();
    context.service = fav::ServiceClient(windowUrl, [&requests, transport](const std::string& url) {
        ++requests;
        return fav::HttpGetWith(transport, url);
    });
    const auto plain = [transport](const std::string& url) {
        return fav::HttpGetWith(transport, url);
    };
    const fav::ServiceClient rawService(rawUrl, plain);
    const fav::ServiceClient windowDirect(windowUrl, plain);

    fav::frmMain main(context);
    main.show();
    // The window loads its own lists once shown; the runs below drive the
    // panel only after that, so the load cannot switch the category under them.
    if (!fav::bench::RunEventsUntil([&main] { return main.ListsLoaded(); },
                                    std::chrono::seconds(30)))
        return Fail("the main window's lists did not load");
    fav::TreeClipboard& clipboard = main.Clipboard();
    fav::FavoritesPanel& panel = *main.Favorites();

    std::printf("%-4s %10s %10s %8s %9s %13s %11s\n", "run", "paste ms", "core ms", "ratio",
                "requests", "paste cpu ms", "core cpu ms");
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        const std::string name = "붙여넣기 " + std::to_string(run);
        const std::int32_t target = fav::AddCategoryNamed(windowDirect, name);
        if (target < 1 || fav::AddCategoryNamed(rawService, name) != target)
            return Fail("no target category");
        // Copy from the source category, then switch to the target.
        const auto settle = [](auto task) {
            return fav::bench::RunEventsUntil([&task] { return task.Done(); }, kStepLimit);
        };
        if (!settle(panel.LoadCategories(prepared.source)) ||
            !settle(panel.LoadFavorites(prepared.source)))
            return Fail("the source category did not load");
        const fav::FavoriteNode copied =
            panel.tvList()->Node(QStringLiteral("fld%1").arg(prepared.subtree));
        if (copied == nullptr || NodesFrom(copied) != shape.Items())
            return Fail("the window does not show the subtree to copy");
        main.ItemClick(copied);
        clipboard.Copy();
        if (!settle(panel.LoadCategories(target)) || !settle(panel.LoadFavorites(target)))
            return Fail("the target category did not load");
        main.ItemClick(panel.tvList()->Node(QStringLiteral("root")));
        QApplication::processEvents();

        requests = 0;
        const double pasteCpuStart = CpuMilliseconds();
        const Clock::time_point pasteStart = Clock::now();
        clipboard.Paste();
        // The paste runs on a transfer thread; it ends with the window's
        // last request.
        if (!fav::bench::RunEventsUntil([&main] { return !main.Requests().Busy(); }, kStepLimit))
            return Fail("run " + std::to_string(run) + ": the paste did not end in time");
        const double pasteMs = MillisecondsSince(pasteStart);
        const double pasteCpu = CpuMilliseconds() - pasteCpuStart;
        const std::size_t sent = requests;

        fav::PasteOptions options;
        options.window = fav::TreeClipboard::kPasteWindow;
        const double rawCpuStart = CpuMilliseconds();
        const Clock::time_point rawStart = Clock::now();
        const fav::PasteResult core = fav::PasteInFlight(rawService, *clipboard.Contents(), target,
                                                         std::string("root"), options);
        const double rawMs = MillisecondsSince(rawStart);
        const double rawCpu = CpuMilliseconds() - rawCpuStart;

        if (refused.Count() > 0)
            return Fail("run " + std::to_string(run) + ": the service refused " +
                        std::to_string(refused.Count()) + " requests for want of a session");
        const std::vector<std::string> pasted = PathsOf(windowDirect, target);
        if (core.count.failed != 0 || core.count.added != shape.Items() ||
            pasted != PathsOf(rawService, target))
            return Fail("run " + std::to_string(run) + ": the core stored " +
                        std::to_string(core.count.added) + " of " + std::to_string(shape.Items()) +
                        " items, or the two servers ended up with different trees");
        const fav::FavoriteNode root = panel.tvList()->Node(QStringLiteral("root"));
        if (root->childCount() != 1 || NodesFrom(root->child(0)) != shape.Items())
            return Fail("run " + std::to_string(run) + ": the window does not show the paste");
        const double ratio = pasteMs / rawMs;
        ratios.push_back(ratio);
        std::printf("%-4d %10.0f %10.0f %8.2f %9zu %13.0f %11.0f\n", run, pasteMs, rawMs, ratio,
                    sent, pasteCpu, rawCpu);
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
