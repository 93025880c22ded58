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
//   build/bench/gui/import_beside_buku [RUNS] [--sessions off] [--smoke]
//
// RUNS defaults to 3 (at most 7); "--sessions off" runs the server without
// sessions, for what the session check on every request costs. "--smoke"
// runs once with 50 bookmarks and judges no goal: it checks that both
// imports store everything, and exits 77 (skipped) when buku is missing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_run.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "refused_requests.h"
#include "sample_bookmark_export.h"
#include "server_favorites.h"
#include "window_import.h"

namespace {

constexpr char kUser[] = "bukubench";
constexpr double kGoal = 1.5;
constexpr int kSkipped = 77;
constexpr auto kRunLimit = std::chrono::minutes(10);
using fav::bench::Clock;
using fav::bench::MillisecondsSince;

int Fail(const std::string& what) {
    return fav::bench::Fail("import_beside_buku", what);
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

bool BukuInstalled() {
    return std::system("command -v buku >/dev/null 2>&1") == 0;
}

// buku with its database under `scratch`, never reading the terminal.
std::string BukuCommand(const std::filesystem::path& scratch, const std::string& arguments) {
    return "HOME='" + scratch.string() + "' XDG_DATA_HOME='" + (scratch / "data").string() +
           "' buku --nostdin " + arguments + " </dev/null";
}

// buku's import of `file` into a fresh database of its own under `scratch`,
// in milliseconds; -1 when buku failed.
double RunBuku(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch / "data");
    const std::string command =
        BukuCommand(scratch, "--tacit -i '" + file.string() + "'") + " >/dev/null 2>&1";
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = MillisecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The addresses buku holds under `scratch`, one a line as it prints them.
int BukuCount(const std::filesystem::path& scratch) {
    std::FILE* out = popen((BukuCommand(scratch, "--np -p -f 10") + " 2>/dev/null").c_str(), "r");
    if (out == nullptr)
        return -1;
    int count = 0;
    char line[4096];
    bool lineStart = true;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        if (lineStart && std::string_view(line).starts_with("https://"))
            ++count;
        lineStart = std::string_view(line).ends_with('\n');
    }
    return pclose(out) == 0 ? count : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [runs, smoke] = fav::bench::ReadRunArguments(argc, argv, 3, 7);
    bool sessions = true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--sessions")
            sessions = std::string(argv[i + 1]) != "off";
    }
    const int folders = smoke ? 10 : fav::bench::kExportFolders;
    const int sitesPerFolder = smoke ? 5 : fav::bench::kExportSitesPerFolder;

    fav::testing::ReferenceServer server;
    const std::string url =
        server.Start(QStringLiteral(FAVORITE_SERVER_BINARY), {}, {}, QStringLiteral("127.0.0.1:0"),
                     sessions ? QStringList{} : QStringList{"--sessions", "off"});
    if (url.empty())
        return Fail("favorite-server did not start");
    // The session's cookie is then the transport's.
    if (!fav::testing::RegisterAndLogIn(url, kUser))
        return Fail("favorite-server refused the registration or the login");

    QTemporaryDir home;
    const std::filesystem::path file = home.filePath("bookmarks.html").toStdString();
    std::ofstream(file) << fav::bench::MakeSampleExport(folders, sitesPerFolder);
    const std::filesystem::path scratch = home.filePath("buku").toStdString();
    const bool buku = BukuInstalled();

    // The program's own transport, as the window uses it.
    const fav::bench::RefusedRequests refused;
    fav::bench::ImportWindow window(fav::JobServiceClient(url, refused.Transport()), home);
    if (!window.Show(std::chrono::seconds(30)))
        return Fail("the main window's lists did not load");

    std::printf("sessions %s, %d bookmarks in %d folders\n", sessions ? "on" : "off",
                folders * sitesPerFolder, folders);
    std::printf("%-4s %10s %10s %7s %13s %13s %11s\n", "run", "window ms", "buku ms", "ratio",
                "window cpu ms", "server cpu ms", "buku cpu ms");
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        const double serverCpuStart = ProcessCpuMilliseconds(server.ProcessId());
        const fav::bench::WindowImportRun imported = window.Import(file, kRunLimit);
        const double serverCpu = ProcessCpuMilliseconds(server.ProcessId()) - serverCpuStart;
        if (!imported.ended)
            return Fail("run " + std::to_string(run) + ": the import did not end in time");
        if (refused.Count() > 0)
            return Fail("run " + std::to_string(run) + ": the service refused " +
                        std::to_string(refused.Count()) + " requests for want of a session");
        if (!imported.said.startsWith(
                fav::bench::ImportWindow::AllStored(folders, folders * sitesPerFolder)))
            return Fail("run " + std::to_string(run) +
                        ": the import did not store everything: " + imported.said.toStdString());
        if (window.ShownNodes() != 1 + folders + folders * sitesPerFolder)
            return Fail("run " + std::to_string(run) +
                        ": the window does not show what it imported");

        if (!buku) {
            std::printf("%-4d %10.0f %10s %7s %13.0f %13.0f %11s\n", run, imported.ms, "-", "-",
                        imported.cpuMs, serverCpu, "-");
            continue;
        }
        const double bukuCpuStart = ChildrenCpuMilliseconds();
        const double bukuMs = RunBuku(file, scratch);
        const double bukuCpu = ChildrenCpuMilliseconds() - bukuCpuStart;
        if (bukuMs < 0)
            return Fail("run " + std::to_string(run) + ": buku's import failed");
        const int bukuStored = BukuCount(scratch);
        if (bukuStored != folders * sitesPerFolder)
            return Fail("run " + std::to_string(run) + ": buku holds " +
                        std::to_string(bukuStored) + " bookmarks, not " +
                        std::to_string(folders * sitesPerFolder));
        ratios.push_back(imported.ms / bukuMs);
        std::printf("%-4d %10.0f %10.0f %7.2f %13.0f %13.0f %11.0f\n", run, imported.ms, bukuMs,
                    imported.ms / bukuMs, imported.cpuMs, serverCpu, bukuCpu);
        std::fflush(stdout);
    }
    fav::SiteList().reset();
    if (!buku) {
        std::printf("buku is not installed: no comparison (scripts/setup installs it)\n");
        if (smoke) {
            std::fprintf(stderr, "import_beside_buku: buku is not installed: skipped\n");
            return kSkipped;
        }
        return 0;
    }
    const double median = fav::bench::Median(ratios);
    if (smoke) {
        std::printf("median ratio %.2f (a smoke run: no goal judged)\n", median);
        return 0;
    }
    std::printf("median ratio %.2f (goal: within %.1fx buku) %s\n", median, kGoal,
                median <= kGoal ? "met" : "NOT met");
    return 0;
}
