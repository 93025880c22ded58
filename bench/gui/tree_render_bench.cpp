// The favourites tree view filled from a parsed category, with no service and
// no cipher in the way: what the view itself costs once the list is read.
//
//   render   FavoritesTreeView::Render of the whole category into the emptied
//            view (nodes made, key map filled, expanded folders opened)
//   paint    the first layout and paint of the shown tree
//   clear    the next load's first step: the old tree taken down
//
// 10 000, 100 000 and 300 000 sites, 20 to a folder, every folder open (as
// the server stores a new folder), so the cost per site can be compared.
// Prints medians per stage (wall time), the CPU time of the three together
// and per site, and the peak resident memory.
// Goal: render and paint of 100 000 sites under 150 ms together, the cost
// per site at 300 000 within 1.2x of that at 10 000.
//
//   build/bench/gui/tree_render_bench [RUNS]     (default 5)
//   build/bench/gui/tree_render_bench --smoke
//
// "--smoke" renders 200 and 1 000 sites once each and judges no goal: it
// checks that the view shows every node of the category.
#include <sys/resource.h>

#include <QApplication>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/skin.h"
#include "bench_figures.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "model/favorite_tree.h"
#include "model/node_keys.h"
#include "shown_nodes.h"

namespace {

constexpr int kSitesPerFolder = 20;
constexpr double kRenderAndPaintGoalMs = 150;
constexpr double kPerSiteGrowthGoal = 1.2;

using fav::bench::Clock;
using fav::bench::CpuMilliseconds;
using fav::bench::Median;
using fav::bench::MillisecondsSince;
using fav::bench::NodesFrom;
using fav::bench::PeakResidentMb;

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The shape of the load benchmark's category: the first 100 folders at the
// top level, every other one inside an earlier one, each holding 20 sites of
// which every third has a login.
fav::FavoriteTree MakeCategory(int sites) {
    const int folders = std::max(1, sites / kSitesPerFolder);
    fav::FavoriteTree tree;
    tree.Reserve(static_cast<std::size_t>(folders + sites + 1));
    int siteNumber = 0;
    for (int folder = 1; folder <= folders; ++folder) {
        const int parent = folder <= 100 ? 0 : 1 + (folder * 7919) % (folder - 1);
        tree.Append({fav::FolderKey(folder),
                     parent == 0 ? std::string(fav::kRootKey) : fav::FolderKey(parent),
                     "폴더 " + std::to_string(folder), fav::NodeImage::OpenFolder, true});
    }
    // Sites follow their folders, as the server lists each folder before
    // everything below it.
    for (int folder = 1; folder <= folders; ++folder) {
        for (int i = 0; i < kSitesPerFolder; ++i) {
            const int n = ++siteNumber;
            tree.Append({fav::SiteKey(folders + n), fav::FolderKey(folder),
                         "사이트 " + std::to_string(n) + " 바로가기",
                         n % 3 == 0 ? fav::NodeImage::SiteWithLogin : fav::NodeImage::Site, false});
        }
    }
    return tree;
}

struct Stages {
    std::vector<double> render, paint, clear, cpu;
};

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    const int runs = smoke ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<int> sizes =
        smoke ? std::vector<int>{200, 1000} : std::vector<int>{10000, 100000, 300000};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fav::ApplySkin(app);

    // The main window's panel at the window's designed size, on screen; no
    // service answers, and none is asked.
    const fav::ServiceClient service("http://127.0.0.1:9/",
                                     [](const std::string&) { return std::string(); });
    fav::FavoritesPanel panel(service, {});
    panel.resize(340, 480);
    panel.show();
    QCoreApplication::processEvents();
    fav::FavoritesTreeView* view = panel.tvList();

    std::printf("platform %s, %d runs per size\n\n", qPrintable(QGuiApplication::platformName()),
                runs);
    std::printf("%9s %9s %9s %9s %9s %10s %14s\n", "sites", "render", "paint", "clear", "all",
                "(its CPU)", "CPU per site");
    std::vector<double> perSite;
    double renderAndPaint100k = 0;
    for (const int sites : sizes) {
        const fav::FavoriteTree category = MakeCategory(sites);
        const int nodes = static_cast<int>(category.size());  // the root included
        Stages stages;
        for (int run = 0; run < runs; ++run) {
            const double cpuStart = CpuMilliseconds();
            Clock::time_point start = Clock::now();
            view->Render(category, 1);
            panel.ItemClick(view->NodeAt(QPoint(0, 0)));
            stages.render.push_back(MillisecondsSince(start));
            // Every node under the root, checked outside the stages' times.
            const double checkCpuStart = CpuMilliseconds();
            const fav::FavoriteNode root = view->RootNode();
            const int shown = root == nullptr ? 0 : NodesFrom(root);
            if (shown != nodes) {
                std::fprintf(stderr, "tree_render_bench: the view shows %d of %d nodes\n", shown,
                             nodes);
                return 1;
            }
            const double checkCpu = CpuMilliseconds() - checkCpuStart;

            start = Clock::now();
            view->viewport()->repaint();
            QCoreApplication::processEvents();
            stages.paint.push_back(MillisecondsSince(start));

            start = Clock::now();
            view->Render(fav::FavoriteTree{}, 1);
            QCoreApplication::processEvents();
            stages.clear.push_back(MillisecondsSince(start));
            stages.cpu.push_back(CpuMilliseconds() - cpuStart - checkCpu);
        }
        const double render = Median(stages.render);
        const double paint = Median(stages.paint);
        const double clear = Median(stages.clear);
        const double all = render + paint + clear;
        const double cpu = Median(stages.cpu);
        // Per site by CPU time, which the machine's other work disturbs least.
        perSite.push_back(cpu * 1000 / sites);
        if (sites == 100000)
            renderAndPaint100k = render + paint;
        std::printf("%9d %7.1fms %7.1fms %7.1fms %7.1fms %8.1fms %11.2fus\n", sites, render, paint,
                    clear, all, cpu, perSite.back());
    }
    if (smoke) {
        std::printf("\na smoke run: no goal judged\n");
        return 0;
    }
    const double growth = perSite.back() / perSite.front();
    std::printf("\nrender and paint of 100 000 sites: %.0f ms (goal under %.0f ms): %s\n",
                renderAndPaint100k, kRenderAndPaintGoalMs,
                Verdict(renderAndPaint100k < kRenderAndPaintGoalMs));
    std::printf("cost per site at 300 000 / at 10 000: %.2f (goal at most %.1f): %s\n", growth,
                kPerSiteGrowthGoal, Verdict(growth <= kPerSiteGrowthGoal));
    std::printf("peak resident: %.0f MB (the 300 000-site category included)\n", PeakResidentMb());
    return 0;
}
