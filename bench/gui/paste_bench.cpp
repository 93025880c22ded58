// Paste of a copied subtree of 1 000 folders and sites into another category,
// through the main window as the user does it, against favorite-server on
// loopback; beside it the very same requests sent raw, one after another,
// to a second server holding the same data.
//
// The subtree: one folder holding 9 folders, each holding 10 folders; 900
// sites spread over them, a third with a login. The paste sends 2 100
// requests: a name check, the add and the position for each folder, the add
// and the position for each site.
//
// Prints per run the paste through the window, the raw requests, and their
// ratio. Goal: the paste within 1.3x of the raw requests.
//
//   build/bench/gui/paste_bench [RUNS]     (default 3, at most 8)
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app_core/login_rules.h"
#include "app_core/settings.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/tree_clipboard.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace {

constexpr char kUser[] = "pastebench";
constexpr double kGoal = 1.3;
using Clock = std::chrono::steady_clock;

// This process's user and system time, all threads, in milliseconds.
double CpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

struct Recorder {
    std::vector<std::string> urls;
    bool on = false;
};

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

    // The program's transport, run by the window's requests on their
    // transfer threads, with the requests written down for the raw replay.
    Recorder recorder;
    fav::QtPrompts prompts;
    QTemporaryDir home;
    fav::AppContext context;
    context.prompts = &prompts;
    context.settingsFile = home.filePath("favorite.ini").toStdString();
    context.service = fav::ServiceClient(windowUrl, [&recorder](const std::string& url) {
        if (recorder.on)
            recorder.urls.push_back(url);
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
    fav::TreeClipboard clipboard(main);
    fav::FavoritesPanel& panel = *main.Favorites();

    std::printf("%-4s %10s %10s %8s %9s %13s %11s\n", "run", "paste ms", "raw ms", "ratio",
                "requests", "paste cpu ms", "raw cpu ms");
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

        recorder.urls.clear();
        recorder.on = true;
        const double pasteCpuStart = CpuMilliseconds();
        const Clock::time_point pasteStart = Clock::now();
        clipboard.Paste();
        // The paste runs on a transfer thread; it ends with the window's
        // last request.
        while (main.Requests().Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double pasteMs = MillisecondsSince(pasteStart);
        const double pasteCpu = CpuMilliseconds() - pasteCpuStart;
        recorder.on = false;

        std::vector<std::string> raw;
        raw.reserve(recorder.urls.size());
        for (const std::string& url : recorder.urls)
            raw.push_back(rawUrl + url.substr(windowUrl.size()));
        const double rawCpuStart = CpuMilliseconds();
        const Clock::time_point rawStart = Clock::now();
        for (const std::string& url : raw)
            fav::HttpGet(url);
        const double rawMs = MillisecondsSince(rawStart);
        const double rawCpu = CpuMilliseconds() - rawCpuStart;

        const std::string listWindow =
            windowDirect.Call(fav::Op::FavoriteList, {std::to_string(target)});
        const std::string listRaw =
            rawService.Call(fav::Op::FavoriteList, {std::to_string(target)});
        if (listWindow != listRaw ||
            panel.tvList()->Node(QStringLiteral("root"))->childCount() != 1) {
            std::fprintf(stderr, "run %d: the two servers ended up with different trees\n", run);
            return 1;
        }
        const double ratio = pasteMs / rawMs;
        ratios.push_back(ratio);
        std::printf("%-4d %10.0f %10.0f %8.2f %9zu %13.0f %11.0f\n", run, pasteMs, rawMs, ratio,
                    raw.size(), pasteCpu, rawCpu);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("median ratio %.2f (goal: within %.1fx) %s\n", median, kGoal,
                median <= kGoal ? "met" : "NOT MET");
    fav::SiteList().reset();
    return 0;
}
