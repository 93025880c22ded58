// The whole load of a large category into the main window's tree, the way the
// client does it after a login or a tab change: favorite_list from
// favorite-server on loopback, the parse with decryption, the tree built and
// painted. 100 000 sites in 5 000 folders.
//
// Prints the time of each stage per run, the peak resident memory, and the
// parse against DecryptText alone on the same cipher texts. Goals: the whole
// load under 1.5 s and 400 MB resident; the parse within 2x of DecryptText.
//
//   build/bench/gui/favorite_load_bench [RUNS]     (default 3)
//
// The first run meets the server with nothing cached, as the first load after
// a change of the category does; the later ones get its cached answer.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/skin.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "model/loaders.h"
#include "server/password_hash.h"
#include "server/storage.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace {

constexpr int kFolders = 5000;
constexpr int kSitesPerFolder = 20;  // 100 000 sites
constexpr char kUser[] = "benchuser";

constexpr double kWholeLoadGoalMs = 1500;
constexpr double kResidentGoalMb = 400;
constexpr double kParseToDecryptGoal = 2;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double PeakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// What is resident now, from /proc; 0 where there is no /proc.
double CurrentResidentMb() {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0;
        if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// What the program holds on the heap (every arena), as opposed to what the
// allocator keeps resident after it was freed.
double HeapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

// User and system time of every thread of this process, in milliseconds.
struct CpuUse {
    double userMs = 0, systemMs = 0;
    long minorFaults = 0;  // pages the kernel had to hand out for the first time
};

CpuUse CpuNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {ms(usage.ru_utime), ms(usage.ru_stime), usage.ru_minflt};
}

double CpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Writes the category straight into the server's storage, as 105 000 adds
// through the service would, without their HTTP round trips. Folders: the
// first 100 at the top level, every other one inside an earlier one; each
// holds 20 sites, some with a keyword or a login. Returns the category index.
std::int64_t FillStorage(const std::filesystem::path& db) {
    using fav::server::StoreCode;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
    auto cipher = [](const std::string& plain) {
        return plain.empty() ? std::string() : fav::EncryptText(plain);
    };
    fav::server::Storage storage(db);
    const std::string pwd = fav::EncryptText("bench password");
    if (storage.AddUser(kUser, fav::server::HashPassword(pwd, 1000)).code != StoreCode::Ok)
        return 0;
    const fav::server::StoreResult category = storage.AddCategory(kUser, cipher("벤치마크"));
    if (category.code != StoreCode::Ok)
        return 0;
    const std::int64_t cat = category.index;

    std::vector<std::int64_t> folderIdx(kFolders + 1, 0);
    int siteNumber = 0;
    for (int folder = 1; folder <= kFolders; ++folder) {
        const int parent = folder <= 100 ? 0 : 1 + (folder * 7919) % (folder - 1);
        const fav::server::StoreResult added = storage.AddFolder(
            kUser, cat, folderIdx[parent], cipher("폴더 " + std::to_string(folder)));
        if (added.code != StoreCode::Ok)
            return 0;
        folderIdx[folder] = added.index;
        for (int i = 0; i < kSitesPerFolder; ++i) {
            const std::string n = std::to_string(++siteNumber);
            const bool login = siteNumber % 3 == 0;
            const fav::server::SiteTexts texts{
                cipher("사이트 " + n + " 바로가기"),
                cipher("https://www.site" + n + ".co.kr/member/index.html"),
                cipher(siteNumber % 2 == 0 ? "키워드 " + n : ""), cipher(login ? "user" + n : ""),
                cipher(login ? "비밀번호" + n + "!" : "")};
            if (storage.AddSite(kUser, cat, added.index, texts).code != StoreCode::Ok)
                return 0;
        }
    }
    return cat;
}

// The fill runs in a child process, so neither its memory nor the storage's
// counts in this process's peak.
std::int64_t FillInChild(const std::filesystem::path& db) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 0;
    const pid_t child = fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        close(pipeFds[0]);
        std::int64_t cat = 0;
        try {
            cat = FillStorage(db);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "fill: %s\n", error.what());
        }
        const bool written = write(pipeFds[1], &cat, sizeof cat) == sizeof cat;
        _exit(written && cat != 0 ? 0 : 1);
    }
    close(pipeFds[1]);
    std::int64_t cat = 0;
    if (read(pipeFds[0], &cat, sizeof cat) != sizeof cat)
        cat = 0;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cat : 0;
}

// Every cipher text field of a favorite_list answer, empty ones included, in
// the order the parse meets them.
std::vector<std::string_view> CipherTextsOf(std::string_view answer) {
    std::vector<std::string_view> texts;
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        const bool folder = line.starts_with("FOLDER,");
        if (!folder && !line.starts_with("SITE,"))
            continue;
        std::vector<std::string_view> fields;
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

struct Run {
    double request = 0, parse = 0, parseCpu = 0, tree = 0, paint = 0;
    double wholeCpu = 0;        // this process's CPU time over the whole load, every thread
    double wholeSystemCpu = 0;  // the kernel's share of it
    long minorFaults = 0;
    // Resident megabytes before the load, with the parsed list beside the old
    // tree, and after the new tree replaced the old one.
    double residentBefore = 0, residentParsed = 0, residentAfter = 0;
    double heapAfter = 0;
    double Whole() const { return request + parse + tree + paint; }
};

struct Median {
    std::vector<double> values;
    double Get() {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
};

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

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // On a desktop the client paints to the screen; without one it still
    // paints, into the offscreen platform's memory.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Storage on tmpfs where there is one: the fill commits every add, and
    // 105 000 flushes to a disk would measure the disk.
    const QString scratchRoot = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm")
                                    : QDir::tempPath();
    QTemporaryDir scratch(scratchRoot + QStringLiteral("/favorite-load-bench-XXXXXX"));
    if (!scratch.isValid())
        return Fail("no scratch folder");
    const std::filesystem::path db = scratch.filePath(QStringLiteral("bench.db")).toStdString();

    std::printf("filling %d folders and %d sites into the server's storage ...\n", kFolders,
                kFolders * kSitesPerFolder);
    std::fflush(stdout);
    const Clock::time_point fillStart = Clock::now();
    const std::int64_t category = FillInChild(db);
    if (category == 0)
        return Fail("the fill failed");
    std::printf("filled in %.1f s\n", MillisecondsSince(fillStart) / 1000);

    QApplication app(argc, argv);
    fav::ApplySkin(app);

    QProcess server;
    server.setProgram(QStringLiteral(FAVORITE_SERVER_BINARY));
    server.setArguments({"--listen", "127.0.0.1:0", "--db", QString::fromStdString(db.string()),
                         "--data", QStringLiteral(FAVORITE_SERVER_DATA_DIR)});
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    if (!server.waitForStarted())
        return Fail("favorite-server did not start");
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(10000))
        line += server.readAllStandardOutput();
    const QRegularExpressionMatch port =
        QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(line));
    if (!port.hasMatch())
        return Fail("favorite-server did not say its port");
    const std::string baseUrl = "http://127.0.0.1:" + port.captured(1).toStdString() + "/";
    fav::Session().CurrentUserId = kUser;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);

    // The service the client's loaders use, with the request timed.
    double requestMs = 0;
    double requestCpuMs = 0;
    const fav::ServiceClient service(baseUrl, [&](const std::string& url) {
        const double cpuStart = CpuMilliseconds();
        const Clock::time_point start = Clock::now();
        std::string answer = fav::HttpGet(url);
        requestMs = MillisecondsSince(start);
        requestCpuMs = CpuMilliseconds() - cpuStart;
        return answer;
    });

    // The main window's panel at the window's designed size, on screen.
    fav::FavoritesPanel panel(service, {});
    panel.resize(340, 480);
    panel.show();
    QCoreApplication::processEvents();
    fav::FavoritesTreeView* tree = panel.tvList();
    const auto cat = static_cast<std::int32_t>(category);

    std::vector<Run> results;
    double peakAfterFirst = 0;
    std::size_t siteCount = 0;
    for (int i = 0; i < runs; ++i) {
        Run run;
        run.residentBefore = CurrentResidentMb();
        // As FavoritesPanel::LoadFavorites, one stage at a time.
        const double cpuStart = CpuMilliseconds();
        const CpuUse useStart = CpuNow();
        const Clock::time_point start = Clock::now();
        {
            tree->Render(fav::FavoriteTree{});
            fav::FavoriteList list = fav::LoadFavorites(service, cat, false);
            run.request = requestMs;
            run.parse = MillisecondsSince(start) - requestMs;
            run.parseCpu = CpuMilliseconds() - cpuStart - requestCpuMs;
            siteCount = list.sites ? list.sites->Count() : 0;
            run.residentParsed = CurrentResidentMb();
            const Clock::time_point treeStart = Clock::now();
            tree->Render(list.tree);
            panel.ItemClick(tree->NodeAt(QPoint(0, 0)));
            run.tree = MillisecondsSince(treeStart);
        }  // the loader's tree description goes, as in the client
        const Clock::time_point paintStart = Clock::now();
        tree->viewport()->repaint();
        QCoreApplication::processEvents();
        run.paint = MillisecondsSince(paintStart);
        run.wholeCpu = CpuMilliseconds() - cpuStart;
        const CpuUse useEnd = CpuNow();
        run.wholeSystemCpu = useEnd.systemMs - useStart.systemMs;
        run.minorFaults = useEnd.minorFaults - useStart.minorFaults;
        run.residentAfter = CurrentResidentMb();
        run.heapAfter = HeapInUseMb();
        results.push_back(run);
        if (i == 0)
            peakAfterFirst = PeakResidentMb();
        if (siteCount != kFolders * kSitesPerFolder)
            return Fail("the load did not bring every site");
    }
    // The panel's own load, in one piece, to check the stages add up.
    const Clock::time_point panelStart = Clock::now();
    panel.LoadFavorites(cat);
    tree->viewport()->repaint();
    QCoreApplication::processEvents();
    const double panelMs = MillisecondsSince(panelStart);
    const double peakAfterAll = PeakResidentMb();

    // DecryptText alone on the same cipher texts, after the memory figures.
    const std::string lastAnswer = service.Call(fav::Op::FavoriteList, {std::to_string(cat)});
    const std::vector<std::string_view> texts = CipherTextsOf(lastAnswer);
    const double rawCpuStart = CpuMilliseconds();
    const Clock::time_point rawStart = Clock::now();
    std::size_t plainBytes = 0;
    for (const std::string_view text : texts)
        plainBytes += fav::DecryptText(text).size();
    const double rawMs = MillisecondsSince(rawStart);
    const double rawCpuMs = CpuMilliseconds() - rawCpuStart;

    server.terminate();
    server.waitForFinished();

    std::printf(
        "\nworkload: %d folders, %zu sites, %zu text fields (%zu bytes plain), answer %.1f MB\n",
        kFolders, siteCount, texts.size(), plainBytes,
        static_cast<double>(lastAnswer.size()) / (1 << 20));
    std::printf("machine: %ld CPUs, shared; platform %s\n\n", sysconf(_SC_NPROCESSORS_ONLN),
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-10s %9s %14s %10s %9s %9s %9s %10s\n", "run", "request", "parse+decrypt",
                "(its CPU)", "tree", "paint", "whole", "(its CPU)");
    Median request, parse, parseCpu, treeMs, paint, whole, wholeCpu;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Run& r = results[i];
        std::printf("%-10s %7.0fms %12.0fms %8.0fms %7.0fms %7.0fms %7.0fms %8.0fms\n",
                    i == 0 ? "1 (cold)" : std::to_string(i + 1).c_str(), r.request, r.parse,
                    r.parseCpu, r.tree, r.paint, r.Whole(), r.wholeCpu);
        request.values.push_back(r.request);
        parse.values.push_back(r.parse);
        parseCpu.values.push_back(r.parseCpu);
        treeMs.values.push_back(r.tree);
        paint.values.push_back(r.paint);
        whole.values.push_back(r.Whole());
        wholeCpu.values.push_back(r.wholeCpu);
    }
    const double worstWhole =
        std::max_element(results.begin(), results.end(), [](const Run& a, const Run& b) {
            return a.Whole() < b.Whole();
        })->Whole();
    const double medianParse = parse.Get();
    const double medianParseCpu = parseCpu.Get();
    std::printf("%-10s %7.0fms %12.0fms %8.0fms %7.0fms %7.0fms %7.0fms %8.0fms\n", "median",
                request.Get(), medianParse, medianParseCpu, treeMs.Get(), paint.Get(), whole.Get(),
                wholeCpu.Get());
    std::printf("resident MB per run (before / parsed, old tree still shown / after):");
    for (const Run& r : results)
        std::printf(" %.0f/%.0f/%.0f", r.residentBefore, r.residentParsed, r.residentAfter);
    std::printf("\nkernel CPU ms / minor page faults per run:");
    for (const Run& r : results)
        std::printf(" %.0f/%ld", r.wholeSystemCpu, r.minorFaults);
    std::printf("\nheap in use after each run, MB:");
    for (const Run& r : results)
        std::printf(" %.0f", r.heapAfter);
    std::printf("\n");
    std::printf("FavoritesPanel::LoadFavorites in one piece (with paint): %.0f ms\n", panelMs);
    std::printf("DecryptText alone on the %zu texts: %.0f ms (CPU %.0f ms)\n", texts.size(), rawMs,
                rawCpuMs);
    // Wall time counts the other programs on a shared machine too; the CPU
    // figures say what the load itself costs.
    std::printf("load average over the last minute: %.2f\n\n", LoadAverage());

    std::printf("whole load, worst run: %.0f ms (goal under %.0f ms): %s\n", worstWhole,
                kWholeLoadGoalMs, Verdict(worstWhole < kWholeLoadGoalMs));
    std::printf(
        "peak resident: %.0f MB after the first load, %.0f MB after all %d (goal under "
        "%.0f MB): %s\n",
        peakAfterFirst, peakAfterAll, runs + 1, kResidentGoalMb,
        Verdict(peakAfterAll < kResidentGoalMb));
    const double ratio = medianParse / rawMs;
    std::printf(
        "parse with decryption / DecryptText alone: %.2f by wall time, %.2f by CPU time "
        "(goal at most %.0f): %s\n",
        ratio, medianParseCpu / rawCpuMs, kParseToDecryptGoal,
        Verdict(ratio <= kParseToDecryptGoal));
    return 0;
}
