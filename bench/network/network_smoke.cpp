/*
 * Runs each network scenario once at small sizes and reports which answers were wrong. It fills a
 * database in a temporary folder and starts the server on it. Each check then gets its own 0 ms
 * relay and a fresh NetworkService through it. Smoke keeps the options, the server port and the
 * failure count: Relayed builds the relay and service for one check, and Check prints its row and
 * counts it.
 */
#include "network_smoke.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app_core/startup_rules.h"
#include "latency_proxy_process.h"
#include "network_fill.h"
#include "network_scenarios.h"
#include "sample_bookmark_export.h"
#include "server_process.h"
#include "service/operations.h"

namespace fav::bench {
namespace {

namespace fs = std::filesystem;

// Far enough that no smoke run is ever cut short: a cut run is a failure here.
constexpr std::chrono::minutes kNoCap{10};

struct SmokeOptions {
    std::string server = FAVORITE_SERVER_EXE;
    std::string data = FAVORITE_SERVER_DATA_DIR;
    std::string proxy = FAVORITE_LATENCY_PROXY_EXE;
};

// Starts at argv[2], past the mode switch, and takes flags in pairs. A flag without a value, or an
// unknown flag, makes it return false. For example, "--smoke --data d" sets data at i=2.
bool ParseSmokeOptions(int argc, char** argv, SmokeOptions& options) {
    for (int i = 2; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        if (arg == "--server")
            options.server = argv[i + 1];
        else if (arg == "--data")
            options.data = argv[i + 1];
        else if (arg == "--proxy")
            options.proxy = argv[i + 1];
        else
            return false;
    }
    return true;
}

// A temporary folder, removed with what it holds when it goes.
class TempFolder final {
public:
    TempFolder() {
        // mkdtemp fills in the XXXXXX inside the buffer itself. On failure path_ stays empty, and
        // RunNetworkSmoke checks for that before using the folder.
        std::string pattern = (fs::temp_directory_path() / "favnetsmoke-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;  // a left-over folder in /tmp harms nothing
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    // Copying is deleted so that no two objects remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class Smoke final {
public:
    Smoke(const SmokeOptions& options, int serverPort) : options_(options), port_(serverPort) {}

    // Each row is padded to 40 columns. A failed row adds its note after ": ", and every failure
    // adds one to the exit status count.
    void Check(const char* what, const Measured& measured) {
        std::printf("%-40s %8.3f s  %s%s%s\n", what, measured.seconds,
                    measured.ok ? "ok" : "FAILED", measured.note.empty() ? "" : ": ",
                    measured.note.c_str());
        std::fflush(stdout);
        failures_ += measured.ok ? 0 : 1;
    }

    // `use` on a service behind a relay of its own at 0 ms, as a program
    // that starts has no connection yet.
    template <typename Use>
    Measured Relayed(const std::vector<std::string>& relayOptions, Use use) const {
        // The relay forwards to the server's port with no added delay. A port of 0 means it did
        // not start, and the check fails without running `use`.
        LatencyProxy relay(options_.proxy, port_, 0, relayOptions);
        if (relay.port() == 0) {
            Measured failed;
            failed.note = "the relay did not start";
            return failed;
        }
        // The budget is shared with the service, so after `use` returns, the reason for its last
        // refusal can be added to a failed note.
        auto budget = std::make_shared<RequestBudget>();
        Measured measured = use(NetworkService(
            "http://127.0.0.1:" + std::to_string(relay.port()) + "/", std::string(), budget));
        if (!measured.ok && !budget->LastWhy().empty())
            measured.note += " (" + budget->LastWhy() + ")";
        return measured;
    }

    int failures() const { return failures_; }

private:
    // Only a reference is held, so the options must outlive the Smoke object. In RunNetworkSmoke
    // they are a local declared before it.
    const SmokeOptions& options_;
    int port_;
    int failures_ = 0;
};

// The note is set only on failure, so a passing row prints no colon.
Measured Passed(bool ok, const char* why) {
    Measured measured;
    measured.ok = ok;
    if (!ok)
        measured.note = why;
    return measured;
}

}  // namespace

int RunNetworkSmoke(int argc, char** argv) {
    SmokeOptions options;
    if (!ParseSmokeOptions(argc, argv, options)) {
        std::fprintf(
            stderr, "usage: network_bench --smoke [--server EXE] [--data DIR] [--proxy PROGRAM]\n");
        return 2;
    }
    // Declared before the server, so it is destroyed after the server is: the folder is removed
    // only once the server has stopped.
    const TempFolder dir;
    if (dir.path().empty()) {
        std::fprintf(stderr, "network_bench: no temporary folder\n");
        return 1;
    }
    const fs::path db = dir.path() / "smoke.db";
    if (!FillNetworkDatabase(db, /*largeTree=*/false))
        return 1;
    const fs::path serverLog = dir.path() / "server.log";
    const ServerProcess server(options.server, db.string(), options.data, serverLog.string());
    if (server.port() == 0) {
        std::fprintf(stderr, "network_bench: favorite-server did not start\n");
        // When the server does not start, its whole log is copied to stderr to show why.
        std::ifstream log(serverLog);
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        return 1;
    }
    Smoke smoke(options, server.port());
    // The number of sites the filled tree holds: folders times sites per folder, multiplied as
    // size_t. The login checks expect this count.
    const std::size_t treeSites = static_cast<std::size_t>(kTree1k.folders) *
                                  static_cast<std::size_t>(kTree1k.sitesPerFolder);

    smoke.Check("one small request", smoke.Relayed({}, [](const ServiceClient& service) {
        return Passed(LooksLikeVersion(service.GetFile(kVersionFile)), "no version");
    }));
    // A relay with a key of its own: the first contact, without a cookie.
    smoke.Check("start to login form, first contact",
                smoke.Relayed({"--fastopen-key", "fresh"}, &StartToLoginForm));
    smoke.Check("start to login form", smoke.Relayed({}, &StartToLoginForm));
    const auto login = [&](const ServiceClient& service) {
        return LoginToTree(service, kTree1k.user, treeSites);
    };
    smoke.Check("login to tree of 1 000 sites", smoke.Relayed({}, login));
    // Now with the category the first login showed, asked for by guess.
    smoke.Check("the same id's next login", smoke.Relayed({}, login));
    smoke.Check("start, login to tree of 1 000",
                smoke.Relayed({}, [&](const ServiceClient& service) {
                    const Measured start = StartToLoginForm(service);
                    return start.ok ? login(service) : start;
                }));
    smoke.Check("login step by step", smoke.Relayed({}, [&](const ServiceClient& service) {
        return Passed(MeasureLoginSteps(service, kTree1k.user, treeSites).ok,
                      "a step's answer was wrong");
    }));

    // The work after a login, on one relay as the program's is on one
    // connection.
    const fs::path file = dir.path() / "bookmarks-20.html";
    std::ofstream(file, std::ios::binary) << MakeSampleExport(5, 4);
    // The inner Checks print and count their own rows before the outer row is printed. The outer
    // check fails only when the relay fails or no work category is found. Everything runs on this
    // one relay.
    smoke.Check("the work after a login", smoke.Relayed({}, [&](const ServiceClient& service) {
        const Measured logged = LoginToTree(service, WorkAccount(0), 0);
        smoke.Check("a work account's login", logged);
        // No category is looked up after a failed login. The 0 then falls into the refusal below.
        const std::int32_t category = logged.ok ? FirstCategory(service) : 0;
        if (category <= 0)
            return Passed(false, "no work category");
        const EditFigures edit = OneEdit(service, category, 0);
        smoke.Check("one edit: add folder", edit.add);
        smoke.Check("one edit: rename", edit.rename);
        smoke.Check("one edit: delete", edit.remove);
        // A deadline far enough away that paste and import are never cut short.
        const Clock::time_point far = Clock::now() + kNoCap;
        smoke.Check("paste of 20 items", PasteItems(service, category, far, 3, 4));
        smoke.Check("import of 20 in 5 folders", ImportFile(service, file, far));
        return Passed(true, "");
    }));

    // The summary reads "every answer right" only when no Check failed. Otherwise it gives the
    // count, and the exit status is 1.
    std::printf("%s\n", smoke.failures() == 0
                            ? "every answer right"
                            : (std::to_string(smoke.failures()) + " wrong; see above").c_str());
    return smoke.failures() == 0 ? 0 : 1;
}

}  // namespace fav::bench
