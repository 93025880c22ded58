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
//   build/bench/gui/paste_bench [RUNS]     (default 3, at most 8)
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
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/tree_clipboard.h"
#include "model/clipboard_paste.h"
#include "model/favorite_list.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace {

constexpr char kUser[] = "pastebench";
constexpr double kGoal = 1.3;
using fav::bench::Clock;
using fav::bench::CpuMilliseconds;
using fav::bench::MillisecondsSince;

// The same user, categories and subtree on a fresh server: both servers hand
// out the same indexes, so a request recorded against one fits the other.
struct Prepared {
    std::int32_t source = 0;
    std::int32_t subtree = 0;  // the copied folder
};

Prepared Prepare(const std::string& baseUrl) {
    const std::string password = "bench password";
    if (fav::HttpGet(fav::BuildAddUserUrl(baseUrl, kUser, password)) != "OK")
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
    for (int a = 1; a <= 9; ++a) {
        const std::int32_t middle = folder(prepared.subtree, "폴더 " + std::to_string(a));
        sites(middle, 10);
        for (int b = 1; b <= 10; ++b)
            sites(folder(middle, "폴더 " + std::to_string(a) + "-" + std::to_string(b)), 9);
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
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 3, 1, 8);

    fav::Session().CurrentUserId = kUser;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
    fav::Session().IsLoggedIn = true;

    fav::testing::ReferenceServer windowServer, rawServer;
    const std::string windowUrl = windowServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    const std::string rawUrl = rawServer.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    if (windowUrl.empty() || rawUrl.empty()) {
        std::fprintf(stderr, "favorite-server did not start\n");
        return 1;
    }
    const Clock::time_point prepareStart = Clock::now();
    const Prepared prepared = Prepare(windowUrl);
    const Prepared twin = Prepare(rawUrl);
    if (prepared.subtree < 1 || twin.subtree != prepared.subtree) {
        std::fprintf(stderr, "the two servers do not hold the same data\n");
        return 1;
    }
    std::printf("prepared the subtree on both servers in %.0f ms\n",
                MillisecondsSince(prepareStart));

    // The program's transport, counting the requests.
    std::atomic<std::size_t> requests = 0;
    fav::QtPrompts prompts;
    QTemporaryDir home;
    fav::AppContext context;
    context.prompts = &prompts;
    context.settingsFile = home.filePath("favorite.ini").toStdString();
    context.service = fav::ServiceClient(windowUrl, [&requests](const std::string& url) {
        ++requests;
        return fav::HttpGet(url);
    });
    const fav::ServiceClient rawService(rawUrl, &fav::HttpGet);
    const fav::ServiceClient windowDirect(windowUrl, &fav::HttpGet);

    fav::frmMain main(context);
    main.show();
    // The window loads its own lists once shown; the runs below drive the
    // panel only after that, so the load cannot switch the category under them.
    while (!main.ListsLoaded())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    fav::TreeClipboard& clipboard = main.Clipboard();
    fav::FavoritesPanel& panel = *main.Favorites();

    std::printf("%-4s %10s %10s %8s %9s %13s %11s\n", "run", "paste ms", "core ms", "ratio",
                "requests", "paste cpu ms", "core cpu ms");
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        const std::string name = "붙여넣기 " + std::to_string(run);
        const std::int32_t target = fav::AddCategoryNamed(windowDirect, name);
        if (target < 1 || fav::AddCategoryNamed(rawService, name) != target) {
            std::fprintf(stderr, "no target category\n");
            return 1;
        }
        // Copy from the source category, then switch to the target.
        const auto settle = [](auto task) {
            while (!task.Done())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        settle(panel.LoadCategories(prepared.source));
        settle(panel.LoadFavorites(prepared.source));
        main.ItemClick(panel.tvList()->Node(QStringLiteral("fld%1").arg(prepared.subtree)));
        clipboard.Copy();
        settle(panel.LoadCategories(target));
        settle(panel.LoadFavorites(target));
        main.ItemClick(panel.tvList()->Node(QStringLiteral("root")));
        QApplication::processEvents();

        requests = 0;
        const double pasteCpuStart = CpuMilliseconds();
        const Clock::time_point pasteStart = Clock::now();
        clipboard.Paste();
        // The paste runs on a transfer thread; it ends with the window's
        // last request.
        while (main.Requests().Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

        if (core.count.failed != 0 ||
            PathsOf(windowDirect, target) != PathsOf(rawService, target) ||
            panel.tvList()->Node(QStringLiteral("root"))->childCount() != 1) {
            std::fprintf(stderr, "run %d: the two servers ended up with different trees\n", run);
            return 1;
        }
        const double ratio = pasteMs / rawMs;
        ratios.push_back(ratio);
        std::printf("%-4d %10.0f %10.0f %8.2f %9zu %13.0f %11.0f\n", run, pasteMs, rawMs, ratio,
                    sent, pasteCpu, rawCpu);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("median ratio %.2f (goal: within %.1fx) %s\n", median, kGoal,
                median <= kGoal ? "met" : "NOT MET");
    fav::SiteList().reset();
    return 0;
}
