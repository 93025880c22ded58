// The whole load of a large category into the main window's tree, the way the
// client does it after a login or a tab change: favorite_list from
// favorite-server on loopback, read and deciphered while it arrives, the tree
// built and painted. 10 000, 100 000 and 300 000 sites, 20 to a folder, each
// size in a process of its own so that each has its own peak memory.
//
// For each size it prints the load by stage per run, the same load with the
// request and the reading one after the other, the reading alone on one
// thread and on all, and the decryption of the same texts in five ways:
// OpenSSL's AES-128-SIV with a fresh context and the key set for every text
// (the baseline), OpenSSL with one context keyed again for every text, the
// program's own AES-SIV keyed for every text, and keyed once on one thread and
// on two. Then the goals, as ratios taken in this one run, since the machine
// is shared:
//   keyed once on one core        at most 0.25x the baseline (100 000 sites)
//   the whole load of 100 000     at most 0.4x the baseline, peak resident
//                                 memory under 300 MB
//   the cost per site at 300 000  within 1.2x of that at 10 000
//
//   build/bench/gui/favorite_load_bench [RUNS]       (default 3 per size)
//   build/bench/gui/favorite_load_bench --sites N [RUNS]   one size alone,
//       no goal judged (a CI smoke run loads 1 000 sites once)
//   build/bench/gui/favorite_load_bench --fill DB [SITES]  a server database
//       holding one such category, to try the client on by hand
//
// The first run of each size meets the server with nothing cached, as the
// first load after a change of the category does; the later ones may get a
// cached answer.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/skin.h"
#include "bench_figures.h"
#include "cipher_timings.h"
#include "event_wait.h"
#include "load_bench_fill.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/node_disposal.h"
#include "model/favorite_list_reader.h"
#include "model/loaders.h"
#include "reference_server.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/session_state.h"
#include "shown_nodes.h"

namespace {

constexpr int kSitesPerFolder = 20;
constexpr int kSizes[] = {10'000, 100'000, 300'000};
constexpr int kGoalSize = 100'000;
constexpr char kUser[] = "benchuser";

constexpr double kKeyedOnceGoal = 0.25;
constexpr double kWholeLoadGoal = 0.4;
constexpr double kResidentGoalMb = 300;
constexpr double kFlatCostGoal = 1.2;

using fav::bench::Clock;
using fav::bench::CpuMilliseconds;
using fav::bench::Median;
using fav::bench::MillisecondsSince;
using fav::bench::NodesFrom;
using fav::bench::PeakResidentMb;

// The client ships linked with mimalloc; a build without it measures the C
// library's heap, and says so.
const char* HeapName() {
    return dlsym(RTLD_DEFAULT, "mi_malloc") != nullptr ? "mimalloc" : "C library";
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

int Fail(const char* what) {
    std::fprintf(stderr, "favorite_load_bench: %s\n", what);
    return 1;
}

// Every cipher text field of a favorite_list answer, empty ones included, in
// the order the reading meets them.
std::vector<std::string_view> CipherTextsOf(std::string_view answer) {
    std::vector<std::string_view> texts;
    std::vector<std::string_view> fields;
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        const bool folder = line.starts_with("FOLDER,");
        if (!folder && !line.starts_with("SITE,"))
            continue;
        fields.clear();
        while (true) {
            const std::size_t comma = line.find(',');
            fields.push_back(line.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            line = line.substr(comma + 1);
        }
        const std::size_t last = folder ? 4 : 8;  // folder: name; site: the five texts
        for (std::size_t i = 3; i < last && i < fields.size(); ++i)
            texts.push_back(fields[i]);
    }
    return texts;
}

// One load, as FavoritesPanel::LoadFavorites does it, a stage at a time.
struct Run {
    double firstPiece = 0;  // from the request to the first piece of the answer
    double transfer = 0;    // from the request to the last piece
    double readTail = 0;    // reading left after the last piece
    double clear = 0;       // the old tree's nodes deleted, once the new list is whole
    double tree = 0, paint = 0;
    double cpu = 0;       // this process, every thread, over the whole load
    double listCpu = 0;   // of it, the request and the reading
    double clearCpu = 0;  // of it, the old tree's deletion
    double Whole() const { return transfer + readTail + clear + tree + paint; }
};

// What a size's process reports to the one that runs every size.
struct SizeResult {
    double sites = 0, wholeMs = 0, wholeCpuMs = 0, peakMb = 0, firstPeakMb = 0, listCpuMs = 0;
    double baselineMs = 0, baselineCpuMs = 0, keyedOnce1Ms = 0, keyedOnce1CpuMs = 0;
    double keyedOnce2Ms = 0;
};

void PrintResult(const SizeResult& r) {
    std::printf(
        "RESULT sites=%.0f whole=%.1f wholecpu=%.1f peak=%.1f baseline=%.1f baselinecpu=%.1f "
        "keyed1=%.1f keyed1cpu=%.1f keyed2=%.1f firstpeak=%.1f listcpu=%.1f\n",
        r.sites, r.wholeMs, r.wholeCpuMs, r.peakMb, r.baselineMs, r.baselineCpuMs, r.keyedOnce1Ms,
        r.keyedOnce1CpuMs, r.keyedOnce2Ms, r.firstPeakMb, r.listCpuMs);
}

bool ParseResult(const std::string& line, SizeResult& r) {
    return std::sscanf(
               line.c_str(),
               "RESULT sites=%lf whole=%lf wholecpu=%lf peak=%lf baseline=%lf "
               "baselinecpu=%lf keyed1=%lf keyed1cpu=%lf keyed2=%lf firstpeak=%lf listcpu=%lf",
               &r.sites, &r.wholeMs, &r.wholeCpuMs, &r.peakMb, &r.baselineMs, &r.baselineCpuMs,
               &r.keyedOnce1Ms, &r.keyedOnce1CpuMs, &r.keyedOnce2Ms, &r.firstPeakMb,
               &r.listCpuMs) == 11;
}

void PrintCipher(const char* what, const fav::bench::CipherTiming& t, double baselineMs) {
    std::printf("  %-52s %7.0f ms  (CPU %6.0f ms)  %5.2fx%s\n", what, t.wallMs, t.cpuMs,
                t.wallMs / baselineMs, t.failures == 0 ? "" : "  SOME TEXTS FAILED");
}

// One size, in this process: fill, serve, load RUNS times, time the cipher.
int RunSize(int argc, char** argv, int sites, int runs) {
    const int folders = sites / kSitesPerFolder;
    // On a desktop the client paints to the screen; without one it still
    // paints, into the offscreen platform's memory.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Storage on tmpfs where there is one: the fill commits every add, and
    // that many flushes to a disk would measure the disk.
    const QString scratchRoot = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm")
                                    : QDir::tempPath();
    QTemporaryDir scratch(scratchRoot + QStringLiteral("/favorite-load-bench-XXXXXX"));
    if (!scratch.isValid())
        return Fail("no scratch folder");
    const std::filesystem::path db = scratch.filePath(QStringLiteral("bench.db")).toStdString();

    std::printf("\n=== %d sites in %d folders\n", sites, folders);
    std::fflush(stdout);
    const Clock::time_point fillStart = Clock::now();
    const std::int64_t category = fav::bench::FillCategory(db, kUser, folders, kSitesPerFolder);
    if (category == 0)
        return Fail("the fill failed");
    std::printf("filled the server's storage in %.1f s\n", MillisecondsSince(fillStart) / 1000);

    QApplication app(argc, argv);
    fav::ApplySkin(app);

    fav::testing::ReferenceServer server;
    const std::string baseUrl =
        server.Start(QStringLiteral(FAVORITE_SERVER_BINARY), QString::fromStdString(db.string()),
                     QStringLiteral(FAVORITE_SERVER_DATA_DIR), QStringLiteral("127.0.0.1:0"),
                     // The benchmark asks as the filled account without a login.
                     {QStringLiteral("--sessions"), QStringLiteral("off")});
    if (baseUrl.empty())
        return Fail("favorite-server did not start");
    fav::Session().CurrentUserId = kUser;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);

    // The client's transport, called here on the window's thread so each
    // stage can be timed on its own, with the first and the last piece of
    // each answer timed.
    Clock::time_point requestStart;
    double firstPieceMs = 0, transferMs = 0;
    const fav::ServiceClient service(
        baseUrl, [](const std::string& url) { return fav::HttpGet(url); },
        [&](const std::string& url, const fav::AnswerSink& sink) {
            requestStart = Clock::now();
            firstPieceMs = -1;
            const fav::StreamOutcome outcome =
                fav::HttpGetStreamed({}, url, [&](std::string_view piece) {
                    if (firstPieceMs < 0)
                        firstPieceMs = MillisecondsSince(requestStart);
                    return sink(piece);
                });
            transferMs = MillisecondsSince(requestStart);
            return outcome;
        });

    // The main window's panel at the window's designed size, on screen.
    fav::FavoritesPanel panel(service, {});
    panel.resize(340, 480);
    panel.show();
    QCoreApplication::processEvents();
    fav::FavoritesTreeView* tree = panel.tvList();
    const auto cat = static_cast<std::int32_t>(category);

    std::vector<Run> results;
    double firstPeakMb = 0;
    fav::NodeDisposal leftovers;
    for (int i = 0; i < runs; ++i) {
        Run run;
        const double cpuStart = CpuMilliseconds();
        {
            fav::FavoriteList list = fav::ReadAndAdoptFavorites(service, cat, false);
            run.listCpu = CpuMilliseconds() - cpuStart;
            run.firstPiece = firstPieceMs;
            run.transfer = transferMs;
            run.readTail = MillisecondsSince(requestStart) - transferMs;
            if (!list.sites || list.sites->Count() != sites)
                return Fail("the load did not bring every site");
            // The old tree and the old site list stay until the new list is
            // whole, then go on two threads before the new tree is built, as
            // in the panel.
            const Clock::time_point clearStart = Clock::now();
            const double clearCpuStart = CpuMilliseconds();
            leftovers.Release(std::move(list.replacedSites));
            tree->Render(fav::FavoriteTree{}, cat);
            leftovers.Finish();
            tree->FinishDeletions();
            run.clear = MillisecondsSince(clearStart);
            run.clearCpu = CpuMilliseconds() - clearCpuStart;
            const Clock::time_point treeStart = Clock::now();
            tree->Render(list.tree, cat);
            // The loader's tree description goes before the click, as in the
            // panel.
            list = fav::FavoriteList{};
            panel.ItemClick(tree->NodeAt(QPoint(0, 0)));
            run.tree = MillisecondsSince(treeStart);
        }
        const Clock::time_point paintStart = Clock::now();
        tree->viewport()->repaint();
        QCoreApplication::processEvents();
        run.paint = MillisecondsSince(paintStart);
        run.cpu = CpuMilliseconds() - cpuStart;
        results.push_back(run);
        if (i == 0)
            firstPeakMb = PeakResidentMb();
    }
    // The panel's own load, in one piece, to check the stages add up.
    const Clock::time_point panelStart = Clock::now();
    auto loaded = panel.LoadFavorites(cat);
    if (!fav::bench::RunEventsUntil([&loaded] { return loaded.Done(); }, std::chrono::minutes(5)) ||
        !loaded.await_resume())
        return Fail("the panel's own load did not end");
    tree->viewport()->repaint();
    QCoreApplication::processEvents();
    const double panelMs = MillisecondsSince(panelStart);
    const double peakMb = PeakResidentMb();
    if (tree->RootNode() == nullptr || NodesFrom(tree->RootNode()) != 1 + folders + sites)
        return Fail("the panel's tree does not show every folder and site");
    tree->Render(fav::FavoriteTree{});

    // The request and the reading one after the other, as before the reading
    // overlapped the transfer.
    const Clock::time_point sequentialStart = Clock::now();
    const std::string answer = service.Call(fav::Op::FavoriteList, {std::to_string(cat)});
    const double sequentialRequestMs = MillisecondsSince(sequentialStart);
    const Clock::time_point sequentialParseStart = Clock::now();
    const std::size_t sequentialSites = [&] {
        const fav::FavoriteList list = fav::ParseFavoriteList(answer, false);
        return list.sites ? static_cast<std::size_t>(list.sites->Count()) : 0;
    }();
    const double sequentialParseMs = MillisecondsSince(sequentialParseStart);
    if (sequentialSites != static_cast<std::size_t>(sites))
        return Fail("the answer read whole did not bring every site");

    // The reading alone, on the answer in memory: one thread, then every core.
    auto timeReading = [&](fav::FavoriteListReaderOptions options, double& cpuMs) {
        const double cpuStart = CpuMilliseconds();
        const Clock::time_point start = Clock::now();
        {
            fav::FavoriteListReader reader(false, fav::Session().SessionCipherKey, options);
            reader.Feed(answer);
            const fav::FavoriteList list = reader.Finish();
        }
        cpuMs = CpuMilliseconds() - cpuStart;
        return MillisecondsSince(start);
    };
    double readOneCpu = 0, readAllCpu = 0;
    const double readOneMs = timeReading({answer.size() + 1, 1}, readOneCpu);
    const double readAllMs = timeReading({}, readAllCpu);

    // The decryption of the same texts, every way.
    const std::vector<std::string_view> texts = CipherTextsOf(answer);
    const std::string& key = fav::Session().SessionCipherKey;
    const fav::bench::CipherTiming baseline = fav::bench::OpenSslFreshContext(key, texts);
    const fav::bench::CipherTiming openSslKeyed = fav::bench::OpenSslKeyedPerText(key, texts);
    const fav::bench::CipherTiming ownKeyed = fav::bench::OwnCipherKeyedPerText(key, texts);
    const fav::bench::CipherTiming once1 = fav::bench::KeyedOnce(key, texts, 1);
    const fav::bench::CipherTiming once2 = fav::bench::KeyedOnce(key, texts, 2);

    server.Stop();

    std::printf(
        "workload: %d folders, %d sites, %zu text fields (%zu bytes plain), answer %.1f MB\n",
        folders, sites, texts.size(), once1.plainBytes,
        static_cast<double>(answer.size()) / (1 << 20));
    std::printf("machine: %ld CPUs, shared, load average %.2f; platform %s; heap %s\n\n",
                sysconf(_SC_NPROCESSORS_ONLN), LoadAverage(),
                qPrintable(QGuiApplication::platformName()), HeapName());
    std::printf("%-9s %11s %9s %10s %11s %7s %12s %7s %6s %7s %10s\n", "run", "first byte",
                "transfer", "read tail", "(list CPU)", "clear", "(clear CPU)", "tree", "paint",
                "whole", "(its CPU)");
    std::vector<double> first, transfer, tail, listCpu, clear, clearCpu, treeMs, paint, whole, cpu;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Run& r = results[i];
        std::printf(
            "%-9s %9.0fms %7.0fms %8.0fms %9.0fms %5.0fms %10.0fms %5.0fms %4.0fms %5.0fms "
            "%8.0fms\n",
            i == 0 ? "1 (cold)" : std::to_string(i + 1).c_str(), r.firstPiece, r.transfer,
            r.readTail, r.listCpu, r.clear, r.clearCpu, r.tree, r.paint, r.Whole(), r.cpu);
        listCpu.push_back(r.listCpu);
        first.push_back(r.firstPiece);
        transfer.push_back(r.transfer);
        tail.push_back(r.readTail);
        clear.push_back(r.clear);
        clearCpu.push_back(r.clearCpu);
        treeMs.push_back(r.tree);
        paint.push_back(r.paint);
        whole.push_back(r.Whole());
        cpu.push_back(r.cpu);
    }
    std::printf(
        "%-9s %9.0fms %7.0fms %8.0fms %9.0fms %5.0fms %10.0fms %5.0fms %4.0fms %5.0fms %8.0fms\n",
        "median", Median(first), Median(transfer), Median(tail), Median(listCpu), Median(clear),
        Median(clearCpu), Median(treeMs), Median(paint), Median(whole), Median(cpu));
    std::printf("FavoritesPanel::LoadFavorites in one piece (with paint): %.0f ms\n", panelMs);
    std::printf("request, then reading, one after the other: %.0f + %.0f = %.0f ms\n",
                sequentialRequestMs, sequentialParseMs, sequentialRequestMs + sequentialParseMs);
    std::printf(
        "reading with decryption, answer in memory: one thread %.0f ms (CPU %.0f), every core "
        "%.0f ms (CPU %.0f): %.2fx faster\n",
        readOneMs, readOneCpu, readAllMs, readAllCpu, readOneMs / readAllMs);
    std::printf("peak resident memory: %.0f MB after the first load, %.0f MB after all %d\n",
                firstPeakMb, peakMb, runs + 1);
    std::printf("decryption of the %zu texts (ratio to the baseline by wall time):\n",
                texts.size());
    PrintCipher("OpenSSL AES-128-SIV, fresh context keyed per text", baseline, baseline.wallMs);
    PrintCipher("OpenSSL AES-128-SIV, one context keyed per text", openSslKeyed, baseline.wallMs);
    PrintCipher("own AES-SIV, keyed per text", ownKeyed, baseline.wallMs);
    PrintCipher("own AES-SIV, keyed once, one core", once1, baseline.wallMs);
    PrintCipher("own AES-SIV, keyed once, two cores", once2, baseline.wallMs);
    if (once1.plainBytes != baseline.plainBytes || once2.plainBytes != baseline.plainBytes)
        return Fail("the ways of deciphering read different texts");

    SizeResult result;
    result.sites = sites;
    result.wholeMs = Median(whole);
    result.wholeCpuMs = Median(cpu);
    result.peakMb = peakMb;
    result.firstPeakMb = firstPeakMb;
    result.listCpuMs = Median(listCpu);
    result.baselineMs = baseline.wallMs;
    result.baselineCpuMs = baseline.cpuMs;
    result.keyedOnce1Ms = once1.wallMs;
    result.keyedOnce1CpuMs = once1.cpuMs;
    result.keyedOnce2Ms = once2.wallMs;
    PrintResult(result);
    return 0;
}

// Every size in a process of its own, then the goals over their results.
int RunEverySize(const char* self, int runs) {
    std::map<int, SizeResult> bySize;
    for (const int sites : kSizes) {
        const std::string command =
            std::string(self) + " --sites " + std::to_string(sites) + " " + std::to_string(runs);
        std::FILE* child = popen(command.c_str(), "r");
        if (child == nullptr)
            return Fail("cannot start a size's process");
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, child) != nullptr) {
            SizeResult result;
            if (ParseResult(buffer, result))
                bySize[sites] = result;
            else
                std::fputs(buffer, stdout);
            std::fflush(stdout);
        }
        if (pclose(child) != 0 || !bySize.contains(sites))
            return Fail("a size's process failed");
    }

    std::printf("\n=== summary (medians of %d runs; per site: whole load / sites)\n", runs);
    std::printf("%8s %9s %10s %9s %13s %10s %10s %10s\n", "sites", "whole", "(its CPU)", "per site",
                "(CPU per site)", "peak", "baseline", "keyed 1/2");
    for (const auto& [sites, r] : bySize) {
        std::printf("%8d %7.0fms %8.0fms %7.2fus %11.2fus %8.0fMB %8.0fms %5.0f/%.0fms\n", sites,
                    r.wholeMs, r.wholeCpuMs, r.wholeMs * 1000 / sites, r.wholeCpuMs * 1000 / sites,
                    r.peakMb, r.baselineMs, r.keyedOnce1Ms, r.keyedOnce2Ms);
    }
    const SizeResult& goal = bySize.at(kGoalSize);
    const SizeResult& small = bySize.at(kSizes[0]);
    const SizeResult& large = bySize.at(kSizes[std::size(kSizes) - 1]);
    std::printf("\ngoals (wall time; CPU time beside it, steadier on a shared machine):\n");
    const double keyed = goal.keyedOnce1Ms / goal.baselineMs;
    std::printf(
        "keyed once, one core / baseline at %d sites: %.3fx (CPU %.3fx), goal <= %.2fx: %s\n",
        kGoalSize, keyed, goal.keyedOnce1CpuMs / goal.baselineCpuMs, kKeyedOnceGoal,
        Verdict(keyed <= kKeyedOnceGoal));
    const double load = goal.wholeMs / goal.baselineMs;
    std::printf(
        "whole load / baseline at %d sites: %.3fx (%.0f ms / %.0f ms; CPU %.3fx), goal <= %.2fx: "
        "%s\n",
        kGoalSize, load, goal.wholeMs, goal.baselineMs, goal.wholeCpuMs / goal.baselineCpuMs,
        kWholeLoadGoal, Verdict(load <= kWholeLoadGoal));
    std::printf(
        "  of it the list (request and reading, CPU) / baseline CPU: %.3fx (%.0f ms / %.0f ms); "
        "the rest is the tree's\n",
        goal.listCpuMs / goal.baselineCpuMs, goal.listCpuMs, goal.baselineCpuMs);
    std::printf(
        "peak resident memory at %d sites: %.0f MB after all loads (%.0f MB after the first), "
        "goal < %.0f MB: %s\n",
        kGoalSize, goal.peakMb, goal.firstPeakMb, kResidentGoalMb,
        Verdict(goal.peakMb < kResidentGoalMb));
    const double flat = (large.wholeMs / large.sites) / (small.wholeMs / small.sites);
    std::printf("cost per site at %.0f / at %.0f sites: %.3fx (CPU %.3fx), goal <= %.2fx: %s\n",
                large.sites, small.sites, flat,
                (large.wholeCpuMs / large.sites) / (small.wholeCpuMs / small.sites), kFlatCostGoal,
                Verdict(flat <= kFlatCostGoal));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--fill") == 0) {
        const int sites = argc > 3 ? std::max(kSitesPerFolder, std::atoi(argv[3])) : kGoalSize;
        if (fav::bench::FillCategory(argv[2], kUser, sites / kSitesPerFolder, kSitesPerFolder) == 0)
            return 1;
        std::printf("%s: %d sites for \"%s\", password \"bench password\"\n", argv[2], sites,
                    kUser);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--sites") == 0) {
        const int sites = std::max(kSitesPerFolder, std::atoi(argv[2]));
        const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
        return RunSize(argc, argv, sites, runs);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    return RunEverySize(argv[0], runs);
}
