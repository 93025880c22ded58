// The operator's listener: /metrics read by Prometheus' own text parser,
// counting what the public listener served; /healthz and /readyz; none of it
// on the public listener.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "raw_client.h"
#include "server/admin/admin_listener.h"
#include "server/app/server_options.h"
#include "server/metrics/metrics_text.h"
#include "server/metrics/request_metrics.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server_test_support.h"
#include "service/http_get.h"

namespace fav::server::testing {
namespace {

// What the parser read: a sample's value by its name and labels.
struct Scrape {
    // True only when the parse script exited with status 0 and its output was read; otherwise
    // error holds what the script wrote to standard error.
    bool parsed = false;
    std::string error;
    // Maps each family name the parser reported to its type. Samples of one family write the same
    // entry again.
    std::map<std::string, std::string> familyTypes;
    // Each sample is one JSON object read from the script's output, with the name, labels, value
    // and family keys that Value and ParseWithPrometheus read.
    std::vector<nlohmann::json> samples;

    // The value of the one sample of `name` whose labels include `labels`;
    // -1 when there is none, -2 when there are several.
    double Value(const std::string& name,
                 const std::map<std::string, std::string>& labels = {}) const {
        // Labels match as a subset, so a sample with more labels still counts. For example, asking
        // favorite_requests_total with only script=login_check would match the OK, NO PWD and NO
        // ID samples and give -2, which is why the tests pass the full label set. A sample that is
        // missing gives -1, which no expected count equals.
        double found = -1;
        int matches = 0;
        for (const nlohmann::json& sample : samples) {
            if (sample["name"] != name)
                continue;
            bool all = true;
            for (const auto& [key, value] : labels)
                all = all && sample["labels"].contains(key) && sample["labels"][key] == value;
            if (all) {
                found = sample["value"].get<double>();
                ++matches;
            }
        }
        // Several matches give -2 instead of any one value, so a label set that is too loose fails
        // an exact comparison.
        return matches > 1 ? -2 : found;
    }
};

// The Python interpreter that has the parser, or "" when none has it.
std::string ParserPython() {
    // Tries the system interpreter path first, then python3 found on PATH. Each try runs a
    // one-line import of prometheus_client.parser with its output discarded; std::system returning
    // 0 means the import worked.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe =
            std::string(python) + " -c 'import prometheus_client.parser' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

// Shown when a test skips because ParserPython found no interpreter with the parser.
constexpr const char* kNoParser =
    "Prometheus' text parser is missing: install python3-prometheus-client (scripts/setup does)";

// Writes the page to metrics.txt in dir and runs the parse script through the shell, with input,
// output and errors redirected to files there. The error text is read whatever the outcome, and a
// nonzero status returns with parsed still false. The file names are fixed, so a second call in
// the same directory replaces the first call's files.
Scrape ParseWithPrometheus(const std::string& page, const std::filesystem::path& dir) {
    Scrape scrape;
    const std::filesystem::path in = dir / "metrics.txt";
    const std::filesystem::path out = dir / "samples.jsonl";
    const std::filesystem::path err = dir / "parse.err";
    std::ofstream(in, std::ios::binary) << page;
    // PARSE_METRICS_SCRIPT sits between adjacent string literals, so it must expand to a string
    // literal that the compiler joins with them.
    const std::string command = ParserPython() + " " PARSE_METRICS_SCRIPT " < " + in.string() +
                                " > " + out.string() + " 2> " + err.string();
    const int rc = std::system(command.c_str());
    std::ifstream errors(err);
    std::stringstream errorText;
    errorText << errors.rdbuf();
    scrape.error = errorText.str();
    if (rc != 0)
        return scrape;
    std::ifstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // nlohmann::json::parse throws on a line that is not JSON, and GoogleTest reports the
        // exception as a failure of the running test.
        nlohmann::json sample = nlohmann::json::parse(line);
        scrape.familyTypes[sample["family"].get<std::string>()] = sample["type"].get<std::string>();
        scrape.samples.push_back(std::move(sample));
    }
    scrape.parsed = true;
    return scrape;
}

// The status code and body of one HTTP answer, as StatusOf and BodyOf split it.
struct Reply {
    int status = 0;
    std::string body;
};

// Sends one request per connection with Connection: close, then reads the answer from that
// connection and splits it into status and body.
Reply Fetch(int port, const std::string& path) {
    RawClient client(port);
    client.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answer = client.ReadAnswer();
    return {StatusOf(answer), BodyOf(answer)};
}

// Adds the operator's listener, built on the same front as the public listener, to a server
// running on each backend.
class AdminListenerTest : public ServerTestOnBackend {
protected:
    // Nothing is started when the base setup skipped the test. Binding port 0 lets the system pick
    // a free port, which Bind returns. Start comes after Bind.
    void SetUp() override {
        ServerTestOnBackend::SetUp();
        if (IsSkipped())
            return;
        admin_ = std::make_unique<AdminListener>(server_->front());
        adminPort_ = admin_->Bind("127.0.0.1", 0);
        admin_->Start();
    }
    // The listener was built from server_->front(), so it is destroyed before the base teardown
    // ends the server.
    void TearDown() override {
        admin_.reset();
        ServerTestOnBackend::TearDown();
    }

    std::unique_ptr<AdminListener> admin_;
    int adminPort_ = 0;
};

TEST_P(AdminListenerTest, MetricsCountWhatThePublicListenerServed) {
    if (ParserPython().empty())
        GTEST_SKIP() << kNoParser;
    // RegisterAndLogin makes one add_user and one OK login. With the wrong password and the
    // unknown id, each login_check answer is seen once, which the counts below expect.
    RegisterAndLogin("metrics");
    EXPECT_EQ(Login("metrics", "wrong password 1"), std::string(kAnswerNoPwd));
    EXPECT_EQ(Login("nobody", "any password 1"), std::string(kAnswerNoId));
    const std::int32_t cat = NewCategory("일");
    ASSERT_GT(cat, 0);
    NewSite(cat, 0, "site");
    EXPECT_EQ(List(cat).size(), 1u);
    {
        // Refused by the front itself, before any worker: counted, though
        // in no latency histogram.
        RawClient raw(server_->port());
        // A GET that carries a 5-byte body; the front refuses it with 413.
        raw.Send("GET /favorite_list.vkp HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
        EXPECT_EQ(StatusOf(raw.ReadAnswer()), 413);
    }
    server_->front().FlushLog();

    const Reply reply = Fetch(adminPort_, "/metrics");
    ASSERT_EQ(reply.status, 200);
    const Scrape scrape = ParseWithPrometheus(reply.body, dir_.path());
    ASSERT_TRUE(scrape.parsed) << scrape.error << "\n" << reply.body;

    // The parser names counter families without the _total suffix that their samples carry, so the
    // family is favorite_requests while the samples are favorite_requests_total.
    EXPECT_EQ(scrape.familyTypes.at("favorite_requests"), "counter");
    EXPECT_EQ(scrape.familyTypes.at("favorite_request_duration_seconds"), "histogram");
    EXPECT_EQ(scrape.familyTypes.at("favorite_sessions_live"), "gauge");

    // Passes both labels so exactly one sample matches, and Value does not return -2.
    const auto requests = [&](const char* script, const char* answer) {
        return scrape.Value("favorite_requests_total", {{"script", script}, {"answer", answer}});
    };
    EXPECT_EQ(requests("add_user", "OK"), 1);
    EXPECT_EQ(requests("login_check", "OK"), 1);
    EXPECT_EQ(requests("login_check", "NO PWD"), 1);
    EXPECT_EQ(requests("login_check", "NO ID"), 1);
    EXPECT_EQ(requests("favorite_list", "list"), 1);
    // The refused request is still filed under its script, with the answer ERROR, and appears once
    // among the 413 responses.
    EXPECT_EQ(requests("favorite_list", "ERROR"), 1);  // the refused one
    EXPECT_EQ(scrape.Value("favorite_responses_total", {{"code", "413"}}), 1);

    EXPECT_EQ(scrape.Value("favorite_logins_total", {{"outcome", "ok"}}), 1);
    EXPECT_EQ(scrape.Value("favorite_logins_total", {{"outcome", "wrong_password"}}), 1);
    EXPECT_EQ(scrape.Value("favorite_logins_total", {{"outcome", "unknown_id"}}), 1);
    // No lock happened, and the locked outcome reads 0 rather than -1, so its sample is written
    // even at zero.
    EXPECT_EQ(scrape.Value("favorite_logins_total", {{"outcome", "locked"}}), 0);

    // The histogram: every login in it, its buckets never falling, its
    // +Inf bucket its count; the refused list request is not in it.
    EXPECT_EQ(scrape.Value("favorite_request_duration_seconds_count", {{"script", "login_check"}}),
              3);
    // The +Inf bucket holds every observation, so it equals the count of three logins.
    EXPECT_EQ(scrape.Value("favorite_request_duration_seconds_bucket",
                           {{"script", "login_check"}, {"le", "+Inf"}}),
              3);
    EXPECT_EQ(
        scrape.Value("favorite_request_duration_seconds_count", {{"script", "favorite_list"}}), 1);
    // Buckets are cumulative, so each bound's count must be at least the one before. MetricNumber
    // formats each bound as the le label does, so the lookup finds the same text.
    double previous = 0;
    for (const double bound : RequestMetrics::kBuckets) {
        const double value = scrape.Value("favorite_request_duration_seconds_bucket",
                                          {{"script", "login_check"}, {"le", MetricNumber(bound)}});
        ASSERT_GE(value, previous) << "le=" << bound;
        previous = value;
    }
    EXPECT_GT(scrape.Value("favorite_request_duration_seconds_sum", {{"script", "login_check"}}),
              0);

    // The one live session is the one RegisterAndLogin opened.
    EXPECT_EQ(scrape.Value("favorite_sessions_live"), 1);
    const char* backend = GetParam() == Backend::Sqlite ? "sqlite" : "postgresql";
    EXPECT_GE(scrape.Value("favorite_db_connections", {{"backend", backend}, {"state", "open"}}),
              1);
    EXPECT_EQ(scrape.Value("favorite_db_connections", {{"backend", backend}, {"state", "waiting"}}),
              0);
    // Positive only on PostgreSQL. On SQLite a zero value or a missing sample (-1) both compare
    // false.
    EXPECT_EQ(scrape.Value("favorite_render_memory_max_bytes") > 0,
              GetParam() == Backend::Postgres);
    EXPECT_GE(scrape.Value("favorite_connections_open"), 0);
    EXPECT_EQ(scrape.Value("favorite_workers"), 8);
    // 1 << 20 is 1 MiB of resident memory.
    EXPECT_GT(scrape.Value("process_resident_memory_bytes"), 1 << 20);
    EXPECT_GT(scrape.Value("process_open_fds"), 2);
    EXPECT_GT(scrape.Value("process_threads"), 8);
}

TEST_P(AdminListenerTest, HealthAndReadinessOnTheAdminAddressOnly) {
    EXPECT_EQ(Fetch(adminPort_, "/healthz").status, 200);
    const Reply ready = Fetch(adminPort_, "/readyz");
    EXPECT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body, "ready\n");
    // The admin listener serves only its own paths, so a public script is 404 there.
    EXPECT_EQ(Fetch(adminPort_, "/favorite_list.vkp").status, 404);
    // The public listener knows none of them: a client never reads the
    // operator's figures.
    for (const char* path : {"/metrics", "/healthz", "/readyz", "//metrics"}) {
        // "//metrics" is included because ScriptOf accepts a doubled slash, as with
        // "//banner.vkp". A body without "favorite_" shows none of the figures leaked.
        const Reply reply = Fetch(server_->port(), path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.body.find("favorite_"), std::string::npos) << path;
    }
}

TEST_P(AdminListenerTest, ReadyzTellsADatabaseThatStoppedAnswering) {
    const std::filesystem::path movedAway = dir_.path() / "moved-away.db";
    // SQLite loses its file by renaming. PostgreSQL refuses new connections and has every existing
    // one to the database ended.
    if (GetParam() == Backend::Sqlite) {
        // Removed under the running server, which would go on writing into a
        // file no start finds again.
        std::filesystem::rename(DbPath(), movedAway);
    } else {
        const std::string name = pg_->name();
        PgConnection admin(TestPgUri());
        admin.Script(("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false").c_str());
        // The pid <> pg_backend_pid() condition spares the connection issuing the command, so it
        // can go on to restore access later.
        admin.Script(("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                      name + "' AND pid <> pg_backend_pid()")
                         .c_str());
    }
    // Readiness turns to 503 and names the database, while liveness stays 200 because it does not
    // depend on the database.
    const Reply ready = Fetch(adminPort_, "/readyz");
    EXPECT_EQ(ready.status, 503) << ready.body;
    EXPECT_NE(ready.body.find("database"), std::string::npos) << ready.body;
    EXPECT_EQ(Fetch(adminPort_, "/healthz").status, 200);
    // The page is still served, without what only the database can tell.
    const Reply metrics = Fetch(adminPort_, "/metrics");
    EXPECT_EQ(metrics.status, 200);
    // On PostgreSQL the sessions gauge is left out. The trailing space in the search text keeps a
    // longer name sharing the prefix from matching.
    if (GetParam() == Backend::Postgres)
        EXPECT_EQ(metrics.body.find("favorite_sessions_live "), std::string::npos);
    EXPECT_NE(metrics.body.find("process_resident_memory_bytes "), std::string::npos);
    // The database comes back without a restart, and readiness returns to 200.
    if (GetParam() == Backend::Postgres) {
        PgConnection admin(TestPgUri());
        admin.Script(("ALTER DATABASE " + pg_->name() + " ALLOW_CONNECTIONS true").c_str());
    } else {
        std::filesystem::rename(movedAway, DbPath());
    }
    EXPECT_EQ(Fetch(adminPort_, "/readyz").status, 200);
}

// Every AdminListenerTest runs once for each backend.
INSTANTIATE_TEST_SUITE_P(Backends, AdminListenerTest, EveryBackend(), BackendName);

// Label values with a quote, a backslash, a line feed, Korean text, an empty string and
// punctuation must each survive MetricsText's escaping and the real parser. Each value gets i +
// 0.5, so two values mixed up would show as a wrong number.
TEST(MetricsText, LabelValuesAndHelpSurviveARealParser) {
    if (ParserPython().empty())
        GTEST_SKIP() << kNoParser;
    const std::vector<std::string> values = {"plain",   "a\"quote", "back\\slash", "line\nfeed",
                                             "한글 값", "",         "{}=,"};
    MetricsText text;
    text.Family("odd_labels", "gauge", "Help with a \\ backslash\nand a line feed.");
    for (std::size_t i = 0; i < values.size(); ++i)
        text.Sample("odd_labels", {{"value", values[i]}}, static_cast<double>(i) + 0.5);
    text.Family("big_counter_total", "counter", "A counter past 2^53.");
    // 1 << 40 is 1099511627776, a whole number a double holds exactly, so the parsed value must
    // equal it with no rounding.
    text.Sample("big_counter_total", std::uint64_t{1} << 40);
    TempDir dir;
    const Scrape scrape = ParseWithPrometheus(text.text(), dir.path());
    ASSERT_TRUE(scrape.parsed) << scrape.error << "\n" << text.text();
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(scrape.Value("odd_labels", {{"value", values[i]}}), static_cast<double>(i) + 0.5);
    EXPECT_EQ(scrape.Value("big_counter_total"), static_cast<double>(std::uint64_t{1} << 40));
}

// Classification goes by the answer's leading word: OK followed by anything counts as Ok, yet
// "EXISTS" is Other, so a longer word is not taken for EXIST. Version text and the empty string
// are Other too.
TEST(RequestMetrics, ClassifiesAnswersAndScripts) {
    const struct {
        const char* body;
        AnswerKind kind;
    } answers[] = {
        {"OK", AnswerKind::Ok},
        {"OK,57", AnswerKind::Ok},
        {"OK\n2\n7,x", AnswerKind::Ok},
        {"EXIST", AnswerKind::Exist},
        {"NO EXIST", AnswerKind::NoExist},
        {"NO ID", AnswerKind::NoId},
        {"NO PWD", AnswerKind::NoPwd},
        {"NO SESSION", AnswerKind::NoSession},
        {"START\nREV,1", AnswerKind::List},
        {"ERROR changed elsewhere", AnswerKind::Error},
        {"1.0.0", AnswerKind::Other},
        {"", AnswerKind::Other},
        {"EXISTS", AnswerKind::Other},
    };
    for (const auto& [body, kind] : answers)
        EXPECT_EQ(ClassifyAnswer(body), kind) << body;

    RequestMetrics metrics;
    // The query string, leading slashes and the .vkp suffix are removed. version.dat keeps its
    // full name, while unknown scripts and paths such as /metrics become "other".
    EXPECT_EQ(metrics.ScriptOf("/favorite_list.vkp?id=a&category=1"), "favorite_list");
    EXPECT_EQ(metrics.ScriptOf("/login_check.vkp"), "login_check");
    EXPECT_EQ(metrics.ScriptOf("/version.dat"), "version.dat");
    EXPECT_EQ(metrics.ScriptOf("//banner.vkp"), "banner");
    EXPECT_EQ(metrics.ScriptOf("/nothing.vkp"), "other");
    EXPECT_EQ(metrics.ScriptOf("/metrics"), "other");
    EXPECT_EQ(metrics.ScriptOf(""), "other");
}

// Four threads each record 20000 times, so every total must be exactly 4 × 20000 = 80000, with no
// recording lost to races.
TEST(RequestMetrics, CountsExactlyFromManyThreads) {
    RequestMetrics metrics;
    constexpr int kThreads = 4;
    constexpr int kEach = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                metrics.Record("/login_check.vkp", 200, "NO PWD", std::chrono::microseconds(i % 3));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    MetricsText text;
    metrics.Write(text);
    const std::string total = std::to_string(kThreads * kEach);
    const std::string page = text.text();
    // Matching the whole line, newline included, requires the count to be written as the integer
    // 80000 and nothing longer.
    EXPECT_NE(page.find("favorite_requests_total{script=\"login_check\",answer=\"NO PWD\"} " +
                        total + "\n"),
              std::string::npos);
    EXPECT_NE(page.find("favorite_logins_total{outcome=\"wrong_password\"} " + total + "\n"),
              std::string::npos);
    EXPECT_NE(page.find("favorite_request_duration_seconds_count{script=\"login_check\"} " + total +
                        "\n"),
              std::string::npos);
}

TEST(AdminListenOption, ParsesAddressPortOrOff) {
    const struct {
        std::vector<const char*> args;
        bool ok;
        bool admin;
        const char* host;
        int port;
    } cases[] = {
        {{}, true, false, "127.0.0.1", 0},
        {{"--admin-listen", "9100"}, true, true, "127.0.0.1", 9100},
        {{"--admin-listen=0"}, true, true, "127.0.0.1", 0},
        {{"--admin-listen", "[::1]:9100"}, true, true, "::1", 9100},
        {{"--admin-listen", "0.0.0.0:9100"}, true, true, "0.0.0.0", 9100},
        {{"--admin-listen", "9100", "--admin-listen", "off"}, true, false, "127.0.0.1", 9100},
        {{"--admin-listen", "70000"}, false, false, "", 0},
        {{"--admin-listen", "localhost"}, false, false, "", 0},
        {{"--admin-listen", ""}, false, false, "", 0},
        {{"--listen", "127.0.0.1:9100", "--admin-listen", "9100"}, false, false, "", 0},
    };
    for (const auto& c : cases) {
        // The program name goes first, as main receives it, so the cases' arguments start at index
        // 1.
        std::vector<const char*> argv = {"favorite-server"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        // Failure messages show the last argument, or "(none)" when a case has no arguments.
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        // Only a successful parse yields the Run action, so this checks each case's expected
        // outcome.
        ASSERT_EQ(line.action == CommandLineAction::Run, c.ok) << shown << ": " << line.error;
        if (!c.ok)
            continue;
        EXPECT_EQ(line.options.admin, c.admin) << shown;
        if (c.admin) {
            EXPECT_EQ(line.options.adminHost, c.host) << shown;
            EXPECT_EQ(line.options.adminPort, c.port) << shown;
        }
    }
}

}  // namespace
}  // namespace fav::server::testing
