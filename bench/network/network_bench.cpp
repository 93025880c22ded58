// The client over a real network: https through nginx (HTTP/1.1 and HTTP/2)
// behind a relay that adds a round trip, at several round trips, each figure
// beside the least the protocol allows (dependent round trips times the
// round trip). Started by bench/network/run.sh, which makes the certificates,
// fills the database, and starts favorite-server and nginx; see there.
//
// With --smoke it checks instead that every scenario still gives the right
// answers, in seconds and without nginx: favorite-server (this build's) on
// plain http behind the relay at 0 ms, each scenario once at small sizes;
// the exit code is 1 on any wrong answer.
//
//   network_bench --fill DB
//   network_bench --smoke [--server EXE] [--data DIR] [--proxy PROGRAM]
//   network_bench --plain-url URL --nginx-http PORT --tls-h1 PORT --tls-h2 PORT
//                 --ca FILE --proxy PROGRAM [--rtts 0,20,100,300] [--protocols h1,h2]
//                 [--cap SECONDS] [--loopback-cap SECONDS] [--repeats N] [--lose-every N]
//                 [--scenarios login] [--server-pid PID]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_core/startup_rules.h"
#include "cpu_time.h"
#include "import_through_service.h"
#include "latency_proxy_process.h"
#include "network_fill.h"
#include "network_scenarios.h"
#include "network_smoke.h"
#include "sample_bookmark_export.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/session_state.h"

namespace {

namespace fs = std::filesystem;
using fav::bench::Clock;
using fav::bench::Measured;

struct Config {
    std::string plainUrl;                 // favorite-server itself, plain http
    int nginxHttp = 0;                    // nginx, plain http, same proxying as its TLS ports
    std::map<std::string, int> tlsPorts;  // "h1", "h2"
    std::string caFile;
    std::string proxy;
    std::vector<double> rtts{0, 20, 100, 300};
    std::vector<std::string> protocols{"h1", "h2"};
    double cap = 20;           // seconds for each bulk scenario over the relay
    double loopbackCap = 300;  // seconds for the loopback import beside buku
    int repeats = 3;
    // Every Nth connection of the work after the login is lost as its answer
    // begins (0: none): how edits, paste and import fare on a flaky link.
    int loseEvery = 0;
    // Only the start and the login rows, without the work after the login
    // and the loopback import: a quick look at the login path.
    bool loginOnly = false;
    // favorite-server's process, for its CPU time during the loopback import.
    int serverPid = 0;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "network_bench: %s (see bench/network/run.sh)\n", why);
    std::exit(2);
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

Config ParseConfig(int argc, char** argv) {
    Config config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            Usage("an option lacks its value");
        const std::string value = argv[++i];
        if (arg == "--plain-url")
            config.plainUrl = value;
        else if (arg == "--nginx-http")
            config.nginxHttp = std::atoi(value.c_str());
        else if (arg == "--tls-h1")
            config.tlsPorts["h1"] = std::atoi(value.c_str());
        else if (arg == "--tls-h2")
            config.tlsPorts["h2"] = std::atoi(value.c_str());
        else if (arg == "--ca")
            config.caFile = value;
        else if (arg == "--proxy")
            config.proxy = value;
        else if (arg == "--cap")
            config.cap = std::atof(value.c_str());
        else if (arg == "--loopback-cap")
            config.loopbackCap = std::atof(value.c_str());
        else if (arg == "--lose-every")
            config.loseEvery = std::max(0, std::atoi(value.c_str()));
        else if (arg == "--server-pid")
            config.serverPid = std::atoi(value.c_str());
        else if (arg == "--repeats")
            config.repeats = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--scenarios")
            config.loginOnly = value == "login";
        else if (arg == "--protocols")
            config.protocols = SplitCommas(value);
        else if (arg == "--rtts") {
            config.rtts.clear();
            for (const std::string& rtt : SplitCommas(value == "none" ? "" : value))
                config.rtts.push_back(std::atof(rtt.c_str()));
        } else {
            Usage("unknown option");
        }
    }
    if (config.plainUrl.empty() || config.caFile.empty() || config.proxy.empty() ||
        config.nginxHttp == 0)
        Usage("--plain-url, --nginx-http, --tls-h1/--tls-h2, --ca and --proxy are needed");
    for (const std::string& protocol : config.protocols) {
        if (!config.tlsPorts.contains(protocol))
            Usage("a protocol without its --tls port");
    }
    return config;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The one-minute load average: the figures are noisy when others share the CPUs.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string oneMinute;
    in >> oneMinute;
    return oneMinute.empty() ? "?" : oneMinute;
}

// Whether this kernel lets a client send data in its SYN to a server that
// takes it (net.ipv4.tcp_fastopen: bit 1 clients, bit 2 servers): then a
// repeat start's TLS hello goes in the SYN, and its set-up costs only TLS.
int FastOpenSetting() {
    std::ifstream in("/proc/sys/net/ipv4/tcp_fastopen");
    int value = 0;
    in >> value;
    return value;
}

bool FastOpenOnLoopback() {
    return (FastOpenSetting() & 3) == 3;
}

// The relay options that make every connection a first contact: a key of
// its own, for which the kernel holds no cookie yet.
const std::vector<std::string> kFirstContact{"--fastopen-key", "fresh"};

// One request through a relay of the machine's key, so the kernel holds a
// cookie for the relays that follow (its cache is kept per address).
void KeepFastOpenCookie(const std::string& proxyProgram, int target, const std::string& baseScheme,
                        const std::string& caFile) {
    fav::bench::LatencyProxy relay(proxyProgram, target, 0);
    if (relay.port() == 0)
        return;  // the timed runs then show what it cost
    auto budget = std::make_shared<fav::bench::RequestBudget>();
    const fav::ServiceClient service = fav::bench::NetworkService(
        baseScheme + "://127.0.0.1:" + std::to_string(relay.port()) + "/", caFile, budget);
    (void)service.GetFile(fav::kVersionFile);
    fav::CloseIdleConnections();
}

// ---- one small request, on loopback without the relay ------------------------

// Milliseconds of one version.dat request through the program's transport,
// the median of as many as fit in about three seconds (at least 9).
double RequestMilliseconds(const std::string& baseUrl, const std::string& caFile, bool& ok) {
    auto budget = std::make_shared<fav::bench::RequestBudget>();
    const fav::ServiceClient service = fav::bench::NetworkService(baseUrl, caFile, budget);
    std::vector<double> times;
    const Clock::time_point start = Clock::now();
    ok = true;
    while (times.size() < 400 && (times.size() < 9 || SecondsSince(start) < 3)) {
        const Clock::time_point one = Clock::now();
        ok = ok && fav::LooksLikeVersion(service.GetFile(fav::kVersionFile));
        times.push_back(1000 * SecondsSince(one));
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// ---- the table ---------------------------------------------------------------

struct Row {
    std::string scenario;
    std::string protocol;
    double rtt = 0;  // milliseconds
    Measured measured;
    int setupRoundTrips = 0;  // a new connection's: TCP, and TLS on https

    int leastRoundTrips() const { return measured.leastRoundTrips + setupRoundTrips; }
    double leastSeconds() const { return leastRoundTrips() * rtt / 1000; }
    // The whole time; for a capped run, the time at the rate it had.
    double wholeSeconds() const {
        if (!measured.capped)
            return measured.seconds;
        if (measured.stored == 0)
            return -1;
        return measured.seconds * static_cast<double>(measured.total) /
               static_cast<double>(measured.stored);
    }
};

std::vector<Row> rows;

void PrintRow(const Row& row, std::FILE* out) {
    char least[64];
    std::snprintf(least, sizeof least, "%.2f (%d)", row.leastSeconds(), row.leastRoundTrips());
    char ratio[32] = "-";
    const double whole = row.wholeSeconds();
    if (row.leastSeconds() > 0 && whole > 0)
        std::snprintf(ratio, sizeof ratio, "%.1fx", whole / row.leastSeconds());
    std::string note;
    if (row.measured.capped) {
        char text[160];
        std::snprintf(text, sizeof text, "capped: %zu of %zu in %.0f s, %.1f/s, whole ~%.0f s",
                      row.measured.stored, row.measured.total, row.measured.seconds,
                      row.measured.seconds > 0 ? row.measured.stored / row.measured.seconds : 0,
                      whole);
        note = text;
    } else if (row.measured.total > 0 && row.measured.stored != row.measured.total) {
        note = std::to_string(row.measured.stored) + " of " + std::to_string(row.measured.total) +
               " stored";
    }
    if (!row.measured.ok && !row.measured.capped)
        note += (note.empty() ? "" : "; ") + std::string("FAILED ") + row.measured.note;
    std::fprintf(out, "%-34s %-5s %6.0f %10.2f %12s %9s  %s\n", row.scenario.c_str(),
                 row.protocol.c_str(), row.rtt, row.measured.seconds, least, ratio, note.c_str());
    std::fflush(out);
}

void PrintHeader(std::FILE* out) {
    std::fprintf(out, "%-34s %-5s %6s %10s %12s %9s  %s\n", "scenario", "proto", "rtt ms", "time s",
                 "least s (RT)", "ratio", "note");
}

void Add(Row row) {
    PrintRow(row, stderr);  // progress while the run goes on
    rows.push_back(std::move(row));
}

// The median by time of `repeats` runs; failed when any run failed.
template <typename Run>
Measured Median(int repeats, Run run) {
    std::vector<Measured> runs;
    for (int i = 0; i < repeats; ++i)
        runs.push_back(run(i));
    const bool allOk =
        std::all_of(runs.begin(), runs.end(), [](const Measured& m) { return m.ok; });
    std::string note;
    for (const Measured& m : runs) {
        if (!m.ok) {
            note = m.note;
            break;
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
    Measured median = runs[runs.size() / 2];
    median.fastest = runs.front().seconds;
    median.ok = allOk;
    if (!allOk)
        median.note = note;
    return median;
}

const Row* FindRow(const std::string& scenario, const std::string& protocol, double rtt) {
    for (const Row& row : rows) {
        if (row.scenario == scenario && row.protocol == protocol && row.rtt == rtt)
            return &row;
    }
    return nullptr;
}

// ---- one protocol at one round trip --------------------------------------------

// A user typing an id and a password after the login form shows: longer
// than a change may wait on a kept connection, shorter than a read may.
constexpr std::chrono::seconds kTypingPause{3};

// The login's parts at a round trip of 0, by protocol.
std::map<std::string, fav::bench::LoginSteps> loginSteps;

// Each part's median on its own.
fav::bench::LoginSteps MedianSteps(std::vector<fav::bench::LoginSteps> runs) {
    auto median = [&](double fav::bench::LoginSteps::*part) {
        std::vector<double> values;
        for (const fav::bench::LoginSteps& run : runs)
            values.push_back(run.*part);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    fav::bench::LoginSteps steps;
    steps.login = median(&fav::bench::LoginSteps::login);
    steps.categories = median(&fav::bench::LoginSteps::categories);
    steps.listFetch = median(&fav::bench::LoginSteps::listFetch);
    steps.listRead = median(&fav::bench::LoginSteps::listRead);
    steps.ok = std::all_of(runs.begin(), runs.end(),
                           [](const fav::bench::LoginSteps& run) { return run.ok; });
    return steps;
}

struct Files {
    fs::path import1k;   // 1 000 sites in 50 folders
    fs::path import10k;  // 10 000 sites in 500 folders
};

void RunAt(const Config& config, const Files& files, const std::string& protocol, double rtt,
           int& workAccount) {
    const int target = config.tlsPorts.at(protocol);
    const int setup = 2;  // a first contact: TCP, then TLS 1.3
    // A service reached before: the TLS hello goes in the SYN.
    const int repeatSetup = FastOpenOnLoopback() ? 1 : 2;
    auto serviceVia = [&](const fav::bench::LatencyProxy& proxy,
                          const std::shared_ptr<fav::bench::RequestBudget>& budget) {
        return fav::bench::NetworkService("https://127.0.0.1:" + std::to_string(proxy.port()) + "/",
                                          config.caFile, budget);
    };
    auto freshService = [&](auto use, const std::vector<std::string>& relayOptions = {}) {
        // A relay of its own for each run: a program that starts has no
        // connection and no TLS session yet.
        fav::bench::LatencyProxy proxy(config.proxy, target, rtt, relayOptions);
        if (proxy.port() == 0) {
            Measured failed;
            failed.note = "the relay did not start";
            return failed;
        }
        auto budget = std::make_shared<fav::bench::RequestBudget>();
        Measured measured = use(serviceVia(proxy, budget));
        if (!measured.ok && !budget->LastWhy().empty())
            measured.note += " (" + budget->LastWhy() + ")";
        return measured;
    };

    const auto startUp = [](const fav::ServiceClient& service) {
        return fav::bench::StartToLoginForm(service);
    };
    // The first start on this machine: no cookie, the TLS hello waits for
    // the TCP handshake.
    Add({"start to login form, first contact", protocol, rtt,
         Median(config.repeats, [&](int) { return freshService(startUp, kFirstContact); }), setup});
    // Every later start: the kernel kept a cookie from an earlier
    // connection to the service.
    KeepFastOpenCookie(config.proxy, target, "https", config.caFile);
    Add({"start to login form", protocol, rtt,
         Median(config.repeats, [&](int) { return freshService(startUp); }), repeatSetup});
    const auto tree = [&](const fav::bench::NetworkAccount& account) {
        return [&account](const fav::ServiceClient& service) {
            return fav::bench::LoginToTree(
                service, account.user,
                static_cast<std::size_t>(account.folders) * account.sitesPerFolder);
        };
    };
    Add({"login to tree of 1 000 sites", protocol, rtt,
         Median(config.repeats, [&](int) { return freshService(tree(fav::bench::kTree1k)); }),
         repeatSetup});
    Add({"login to tree of 100 000 sites", protocol, rtt, freshService(tree(fav::bench::kTree100k)),
         repeatSetup});
    // The program's own path: the start-up's requests leave a kept
    // connection, the user types, and the login follows on it. Timed from
    // the login; the start-up's set-up is paid before. Least: the login's
    // requests in turn (2 over HTTP/2, 3 over HTTP/1.1).
    const auto afterStart = [&]() {
        return [&](int) {
            return freshService([&](const fav::ServiceClient& service) {
                const Measured start = fav::bench::StartToLoginForm(service);
                if (!start.ok)
                    return start;
                std::this_thread::sleep_for(kTypingPause);
                const fav::bench::NetworkAccount& account = fav::bench::kTree1k;
                return fav::bench::LoginToTree(
                    service, account.user,
                    static_cast<std::size_t>(account.folders) * account.sitesPerFolder);
            });
        };
    };
    Add({"start, typing, login to tree of 1 000", protocol, rtt,
         Median(config.repeats, afterStart()), 0});
    if (rtt == 0) {
        // Where a login's time goes without distance.
        std::vector<fav::bench::LoginSteps> runs;
        for (int i = 0; i < config.repeats; ++i) {
            fav::bench::LatencyProxy relay(config.proxy, target, rtt);
            auto budget = std::make_shared<fav::bench::RequestBudget>();
            const fav::bench::NetworkAccount& account = fav::bench::kTree1k;
            runs.push_back(fav::bench::MeasureLoginSteps(
                serviceVia(relay, budget), account.user,
                static_cast<std::size_t>(account.folders) * account.sitesPerFolder));
        }
        loginSteps[protocol] = MedianSteps(runs);
    }
    if (config.loginOnly)
        return;

    // The edits, the paste and the imports follow a login on the same relay,
    // as they do in the program.
    std::vector<std::string> loss;
    if (config.loseEvery > 0)
        loss = {"--lose-every", std::to_string(config.loseEvery), "--lose-at", "answer"};
    fav::bench::LatencyProxy proxy(config.proxy, target, rtt, loss);
    auto budget = std::make_shared<fav::bench::RequestBudget>();
    const fav::ServiceClient service = serviceVia(proxy, budget);
    const std::string user = fav::bench::WorkAccount(workAccount++);
    const Measured login = fav::bench::LoginToTree(service, user, 0);
    const std::int32_t category = login.ok ? fav::bench::FirstCategory(service) : 0;
    if (category <= 0) {
        Measured failed;
        failed.note = "no work account: " + login.note + " " + budget->LastWhy();
        Add({"one edit", protocol, rtt, failed, 0});
        return;
    }
    std::vector<fav::bench::EditFigures> edits;
    for (int i = 0; i < config.repeats; ++i)
        edits.push_back(fav::bench::OneEdit(service, category, i));
    auto editMedian = [&](Measured fav::bench::EditFigures::*part) {
        return Median(config.repeats,
                      [&](int i) { return edits[static_cast<std::size_t>(i)].*part; });
    };
    Add({"one edit: add folder", protocol, rtt, editMedian(&fav::bench::EditFigures::add), 0});
    Add({"one edit: rename", protocol, rtt, editMedian(&fav::bench::EditFigures::rename), 0});
    Add({"one edit: delete", protocol, rtt, editMedian(&fav::bench::EditFigures::remove), 0});

    auto capped = [&](Measured measured) {
        measured.capped = measured.capped || budget->refused > 0;
        if (measured.capped)
            measured.seconds = std::min(measured.seconds, config.cap);
        budget->deadline = Clock::time_point::max();
        budget->refused = 0;
        return measured;
    };
    auto deadline = [&] {
        budget->deadline =
            Clock::now() + std::chrono::milliseconds(static_cast<long long>(config.cap * 1000));
        return budget->deadline;
    };
    Add({"paste of 1 000 items", protocol, rtt,
         capped(fav::bench::PasteItems(service, category, deadline())), 0});
    Add({"import of 1 000 in 50 folders", protocol, rtt,
         capped(fav::bench::ImportFile(service, files.import1k, deadline())), 0});
    Add({"import of 10 000 in 500 folders", protocol, rtt,
         capped(fav::bench::ImportFile(service, files.import10k, deadline())), 0});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--fill")
        return fav::bench::FillNetworkDatabase(argv[2]) ? 0 : 1;
    if (argc >= 2 && std::string(argv[1]) == "--smoke")
        return fav::bench::RunNetworkSmoke(argc, argv);
    const Config config = ParseConfig(argc, argv);
    const std::string loadAtStart = LoadAverage();
    const Clock::time_point runStart = Clock::now();

    std::string pattern = (fs::temp_directory_path() / "favnetbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        Usage("no temporary folder");
    const fs::path dir = pattern;
    const Files files{dir / "bookmarks-1000.html", dir / "bookmarks-10000.html"};
    std::ofstream(files.import1k, std::ios::binary) << fav::bench::MakeSampleExport(50, 20);
    std::ofstream(files.import10k, std::ios::binary) << fav::bench::MakeSampleExport(500, 20);

    // One small request on loopback, without the relay.
    struct Cost {
        std::string what;
        double ms = 0;
        bool ok = false;
    };
    std::vector<Cost> costs;
    auto cost = [&](const std::string& what, const std::string& url) {
        Cost c{what};
        c.ms = RequestMilliseconds(url, config.caFile, c.ok);
        std::fprintf(stderr, "%-44s %8.2f ms%s\n", what.c_str(), c.ms, c.ok ? "" : " FAILED");
        costs.push_back(c);
    };
    cost("plain http to favorite-server", config.plainUrl);
    cost("plain http through nginx", "http://127.0.0.1:" + std::to_string(config.nginxHttp) + "/");
    for (const auto& [protocol, port] : config.tlsPorts)
        cost("https (" + protocol + ") through nginx",
             "https://127.0.0.1:" + std::to_string(port) + "/");

    // Every scenario at every round trip.
    int workAccount = 0;
    PrintHeader(stderr);
    for (const double rtt : config.rtts) {
        for (const std::string& protocol : config.protocols)
            RunAt(config, files, protocol, rtt, workAccount);
    }

    // The import of 10 000 over plain http on loopback, beside buku.
    double loopbackSeconds = -1;
    std::string loopbackNote;
    struct {
        double client = 0, server = -1;
        std::size_t items = 0;
    } loopbackCpu;
    if (!config.loginOnly) {
        auto budget = std::make_shared<fav::bench::RequestBudget>();
        budget->deadline = Clock::now() + std::chrono::milliseconds(
                                              static_cast<long long>(config.loopbackCap * 1000));
        const fav::ServiceClient service =
            fav::bench::NetworkService(config.plainUrl, config.caFile, budget);
        const std::string user = fav::bench::WorkAccount(workAccount++);
        const Measured login = fav::bench::LoginToTree(service, user, 0);
        const double clientBefore = fav::bench::OwnCpuSeconds();
        const double serverBefore = fav::bench::ProcessCpuSeconds(config.serverPid);
        Measured measured =
            login.ok ? fav::bench::ImportFile(service, files.import10k, budget->deadline) : login;
        loopbackCpu.client = fav::bench::OwnCpuSeconds() - clientBefore;
        if (serverBefore >= 0)
            loopbackCpu.server = fav::bench::ProcessCpuSeconds(config.serverPid) - serverBefore;
        loopbackCpu.items = measured.stored;
        measured.capped = measured.capped || budget->refused > 0;
        const Row row{"import of 10 000 in 500 folders", "http", 0, measured, 0};
        PrintRow(row, stderr);
        loopbackSeconds = row.wholeSeconds();
        if (measured.capped)
            loopbackNote = " (capped, at its rate)";
        else if (!measured.ok)
            loopbackNote = " (FAILED: " + measured.note + ")";
    }
    const double bukuCpuBefore = fav::bench::ChildrenCpuSeconds();
    const double buku = config.loginOnly ? -1 : fav::bench::RunBuku(files.import10k, dir / "buku");
    const double bukuCpu = fav::bench::ChildrenCpuSeconds() - bukuCpuBefore;

    // ---- the report ----
    std::printf("%ld CPUs, load average %s at the start and %s at the end; %.0f s in all\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), loadAtStart.c_str(), LoadAverage().c_str(),
                SecondsSince(runStart));
    std::printf("\nOne small request (version.dat) on loopback, no relay, median:\n");
    const double plainNginx = costs[1].ms;
    for (const Cost& c : costs) {
        std::printf("  %-42s %8.2f ms", c.what.c_str(), c.ms);
        if (c.what.starts_with("https"))
            std::printf("   %.1fx plain http through nginx, %.1fx plain http to the server",
                        c.ms / plainNginx, c.ms / costs[0].ms);
        std::printf("%s\n", c.ok ? "" : "  FAILED");
    }
    std::printf("  goal: https on a kept or resumed session at most 2x plain http\n");

    std::printf(
        "\nOver the relay (https through nginx; least = dependent round trips x round trip:\n"
        "single adds wait for their folder's and their sibling's before them, as the service\n"
        "keeps siblings in the order they come (a folder's add after its name's check); a paste\n"
        "or import in bulks asks the offer, then sends its bulks one after another, each holding\n"
        "the parents of the next; with TLS set-up for the start and the login, and TCP's unless\n"
        "the TLS hello goes in the SYN (TCP Fast Open %s);\n"
        "none for the work after the login; bulk work capped at %.0f s, its ratio from the rate\n"
        "it had%s):\n",
        FastOpenOnLoopback() ? "on here, after the first contact" : "off here", config.cap,
        config.loseEvery > 0 ? ("; every " + std::to_string(config.loseEvery) +
                                "th connection after the login lost as its answer begins")
                                   .c_str()
                             : "");
    PrintHeader(stdout);
    for (const Row& row : rows)
        PrintRow(row, stdout);

    if (!loginSteps.empty()) {
        std::printf(
            "\nA login to the tree of 1 000 sites at a round trip of 0, step by step "
            "(median):\n");
        for (const auto& [protocol, steps] : loginSteps) {
            std::printf(
                "  %-5s login_check %.3f s, get_category_list %.3f s, favorite_list "
                "fetched %.3f s, read by the client %.3f s%s\n",
                protocol.c_str(), steps.login, steps.categories, steps.listFetch, steps.listRead,
                steps.ok ? "" : "  FAILED");
        }
    }

    std::printf("\nImport of 10 000 bookmarks on loopback over plain http: ");
    if (loopbackSeconds > 0)
        std::printf("%.1f s%s", loopbackSeconds, loopbackNote.c_str());
    else
        std::printf("no figure%s", loopbackNote.c_str());
    if (buku > 0) {
        std::printf("; buku --nostdin --tacit -i: %.1f s", buku);
        if (loopbackSeconds > 0)
            std::printf("; %.1fx buku (goal at most 1.0x)", loopbackSeconds / buku);
    } else {
        std::printf("; buku not installed or failed, no comparison");
    }
    std::printf("\n");
    // Each bookmark is a request of its own, answered once durable: what it
    // costs the processors, beside buku's one process.
    if (loopbackSeconds > 0 && loopbackCpu.items > 0) {
        std::printf("  CPU during it: the client %.2f s", loopbackCpu.client);
        if (loopbackCpu.server >= 0)
            std::printf(", favorite-server %.2f s (%.0f us a stored item together)",
                        loopbackCpu.server,
                        (loopbackCpu.client + loopbackCpu.server) * 1e6 /
                            static_cast<double>(loopbackCpu.items));
        if (buku > 0)
            std::printf("; buku %.2f s", bukuCpu);
        std::printf("\n");
    }

    // The goals at a 100 ms round trip, on the client's default protocol.
    std::printf("\nGoals at a 100 ms round trip over https:\n");
    for (const std::string& protocol : config.protocols) {
        auto goal = [&](const char* scenario, const char* what, double limit) {
            const Row* row = FindRow(scenario, protocol, 100);
            if (row == nullptr)
                return;
            const double whole = row->wholeSeconds();
            const bool met = row->measured.ok && whole >= 0 && whole <= limit;
            std::printf("  %-5s %-40s %8.2f s (limit %.2f s)  %s\n", protocol.c_str(), what, whole,
                        limit, met ? "met" : "NOT met");
        };
        goal("import of 1 000 in 50 folders", "import of 1 000 in 50 folders", 20);
        goal("import of 10 000 in 500 folders", "import of 10 000 in 500 folders", 5);
        goal("paste of 1 000 items", "paste of 1 000 items", 20);
        goal("one edit: add folder", "one edit (add folder) within 3 RT", 0.3);
        goal("one edit: rename", "one edit (rename) within 3 RT", 0.3);
        goal("one edit: delete", "one edit (delete) within 3 RT", 0.3);
        goal("login to tree of 1 000 sites", "login to tree of 1 000 sites within 6 RT", 0.6);
        goal("start, typing, login to tree of 1 000", "the same after the start-up within 6 RT",
             0.6);
    }

    // The login path in round trips: what distance adds, (t - t at 0 ms) / RTT,
    // so the client's and the service's own work (the password hash) drops out;
    // of the quickest runs, as a loaded machine's noise would swamp it.
    auto Fastest = [](const Measured& m) { return m.fastest > 0 ? m.fastest : m.seconds; };
    std::printf(
        "\nThe login path in round trips, (t - t at 0 ms) / RTT of the quickest runs (least: what "
        "the order allows,\n"
        "a new connection's TCP and TLS included; met within a quarter round trip of noise):\n");
    for (const std::string& protocol : config.protocols) {
        for (const double rtt : {100.0, 300.0}) {
            struct Goal {
                const char* scenario;
                const char* what;
                double roundTrips;
            };
            const Goal goals[] = {
                {"start to login form, first contact", "start to login form, first contact", 0},
                {"start to login form", "start to login form", 2},
                {"login to tree of 1 000 sites", "fresh login to tree of 1 000", 4},
                {"start, typing, login to tree of 1 000", "login after the start-up", 2},
            };
            for (const Goal& goal : goals) {
                const Row* row = FindRow(goal.scenario, protocol, rtt);
                const Row* base = FindRow(goal.scenario, protocol, 0);
                if (row == nullptr || base == nullptr)
                    continue;
                const bool ok = row->measured.ok && base->measured.ok;
                const double roundTrips =
                    (Fastest(row->measured) - Fastest(base->measured)) / (rtt / 1000);
                const bool met = ok && roundTrips <= goal.roundTrips + 0.25;
                char target[32] = "no goal";
                if (goal.roundTrips > 0)
                    std::snprintf(target, sizeof target, "goal %.0f", goal.roundTrips);
                std::printf("  %-5s %4.0f ms  %-35s %5.2f RT (%s, least %d)  %s\n",
                            protocol.c_str(), rtt, goal.what, roundTrips, target,
                            row->leastRoundTrips(),
                            !ok                    ? "FAILED"
                            : goal.roundTrips <= 0 ? "for the record"
                            : met                  ? "met"
                                                   : "NOT met");
            }
        }
    }

    // The large import at a long round trip, where the order of single adds
    // alone cost minutes.
    std::printf("\nGoals at a 300 ms round trip over https:\n");
    for (const std::string& protocol : config.protocols) {
        const Row* row = FindRow("import of 10 000 in 500 folders", protocol, 300);
        if (row == nullptr)
            continue;
        const double whole = row->wholeSeconds();
        const bool met = row->measured.ok && whole >= 0 && whole <= 20;
        std::printf("  %-5s %-40s %8.2f s (limit 20.00 s, least %.2f s)  %s\n", protocol.c_str(),
                    "import of 10 000 in 500 folders", whole, row->leastSeconds(),
                    met ? "met" : "NOT met");
    }

    std::error_code ignored;  // a left-over folder in /tmp harms nothing
    fs::remove_all(dir, ignored);
    return 0;
}
