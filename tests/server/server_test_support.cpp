/*
 * Supports the server tests: it makes throwaway stores (a temporary folder, or a fresh PostgreSQL
 * database when FAVORITE_TEST_PG_URI names a server), runs an HTTP front on a loopback port in a
 * thread of its own, and gives the fixture helpers that act as a client. ServerTest::SetUp picks
 * the store, opens the log and starts the server, and StartServer points the one shared
 * ServiceClient at it, so every helper going through Service() reaches the current test's server.
 * TearDown undoes this in reverse: the server stops, the log closes, the session and cookies are
 * cleared, and the database is dropped last.
 */
#include "server_test_support.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "server/storage/postgresql/pg_connection.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"

namespace fav::server::testing {

std::string Num(std::int64_t value) {
    return std::to_string(value);
}

// Tries up to 100 names made of the process id and a random number; create_directory returns false
// when the name already exists, so only a folder this call created is kept, and the constructor
// throws when every try was taken.
TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("favorite-server-test-" + std::to_string(getpid()) + "-" +
                                 std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

// The error_code overload keeps a failing removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Any backend other than Sqlite is named Postgres; gtest uses the result as the suffix of each
// instantiated test's name.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "Sqlite" : "Postgres");
}

// Empty when the variable is unset, which the PostgreSQL tests take as their reason to skip.
std::string TestPgUri() {
    const char* uri = std::getenv("FAVORITE_TEST_PG_URI");
    return uri != nullptr ? uri : "";
}

std::string WithDatabase(const std::string& uri, const std::string& database) {
    const std::size_t authority = uri.find("://");
    const std::size_t pathStart =
        uri.find_first_of("/?", authority == std::string::npos ? 0 : authority + 3);
    if (pathStart == std::string::npos)
        return uri + "/" + database;
    const std::size_t query = uri.find('?', pathStart);
    const std::string rest = query == std::string::npos ? "" : uri.substr(query);
    return uri.substr(0, pathStart) + "/" + database + rest;
}

// Every value comes back as text, one inner vector per row, the same shape QueryRows gives for
// SQLite.
std::vector<std::vector<std::string>> PgRows(const std::string& uri, const char* sql) {
    PgConnection conn(uri);
    const PgResult result = conn.Query(sql);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < result.Rows(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < result.Columns(); ++c)
            rows.back().emplace_back(result.Text(r, c));
    }
    return rows;
}

ThrowawayPgDatabase::ThrowawayPgDatabase(const std::string& serverUri) : serverUri_(serverUri) {
    // The counter keeps names apart within one process, the pid and random part across processes
    // sharing a server.
    static std::atomic<int> counter{0};
    std::random_device random;
    // Digits and letters only: a name that needs no quoting.
    name_ = "favorite_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
            std::to_string(random() % 1000000);
    PgConnection admin(serverUri_);
    // Created over a connection to the given server URI; only afterwards does uri_ point at the
    // new database.
    admin.Script(("CREATE DATABASE " + name_).c_str());
    uri_ = WithDatabase(serverUri_, name_);
}

// FORCE ends connections a store may still hold; a failure is only printed, since a destructor
// must not throw.
ThrowawayPgDatabase::~ThrowawayPgDatabase() {
    try {
        PgConnection admin(serverUri_);
        admin.Script(("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str());
    } catch (const PgFailure& e) {
        // The whole cluster is thrown away at the end of the run anyway.
        std::fprintf(stderr, "could not drop %s: %s\n", name_.c_str(), e.what());
    }
}

ServiceConfig FastServiceConfig(const std::filesystem::path& db,
                                const std::filesystem::path& data) {
    ServiceConfig config;
    config.dbPath = db;
    config.dataDir = data;
    // A low iteration count keeps each password hash cheap in tests.
    config.passwordIterations = 1000;
    config.throttle.freeFailures = 3;
    config.throttle.baseDelay = std::chrono::milliseconds(400);
    // Tests register many ids from loopback; the fixture of the throttle
    // sets its own.
    config.registrations.burst = 100000;
    return config;
}

// Port 0 lets the system choose a free port; adjust runs after the defaults, so a fixture's
// Configure can override any of them.
LiveServer::LiveServer(ServiceConfig config, std::FILE* log,
                       const std::function<void(FrontConfig&)>& adjust) {
    FrontConfig front;
    front.host = "127.0.0.1";
    front.port = 0;
    front.threads = 8;
    front.log = log;
    front.service = std::move(config);
    if (adjust)
        adjust(front);
    front_ = std::make_unique<HttpFront>(std::move(front));
    // Bind runs on this thread before Run starts on the other.
    front_->Bind();
    thread_ = std::thread([this] { front_->Run(); });
}

// Stop comes before join, which waits for Run to return on the server's thread.
LiveServer::~LiveServer() {
    front_->Stop();
    thread_.join();
}

std::string LiveServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/";
}

// With PostgreSQL and no URI the test is skipped before any log or server exists; subclasses check
// IsSkipped after calling this, and TearDown copes with both being absent.
void ServerTest::SetUp() {
    if (StorageBackend() == Backend::Postgres) {
        const std::string uri = TestPgUri();
        if (uri.empty())
            GTEST_SKIP() << kNoPgReason;
        pg_ = std::make_unique<ThrowawayPgDatabase>(uri);
    }
    log_ = std::fopen(LogPath().c_str(), "w");
    ASSERT_NE(log_, nullptr);
    StartServer();
}

// The server stops before its log file closes, the session's user and key are cleared so the next
// test starts logged out, and the database is dropped only after the server holding connections to
// it is gone.
void ServerTest::TearDown() {
    StopServer();
    if (log_ != nullptr)
        std::fclose(log_);
    Session().CurrentUserId.clear();
    Session().SessionCipherKey.clear();
    // A later test's server may get this one's port.
    ForgetSessionCookies();
    pg_.reset();
}

std::string ServerTest::DbLocation() const {
    return pg_ ? pg_->uri() : DbPath().string();
}

// NULL columns come back as empty strings; sqlite3_open can hand back a handle even when it fails,
// so it is closed on that path too.
std::vector<std::vector<std::string>> ServerTest::QueryRows(const char* sql) const {
    if (pg_)
        return PgRows(pg_->uri(), sql);
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open(DbPath().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << DbPath();
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            rows.back().emplace_back(text != nullptr ? text : "");
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

namespace {

// A function-local static created on first use with an empty base URL; StartServer assigns over
// it, so the reference Service() returns stays valid from one server to the next.
ServiceClient& TheService() {
    static ServiceClient client("", &HttpGet);
    return client;
}

}  // namespace

const ServiceClient& ServerTest::Service() {
    return TheService();
}

void ServerTest::StartServer() {
    server_ =
        std::make_unique<LiveServer>(FastServiceConfig(DbLocation(), FAVORITE_SERVER_DATA_DIR),
                                     log_, [this](FrontConfig& config) { Configure(config); });
    TheService() = ServiceClient(server_->BaseUrl(), &HttpGet);
}

void ServerTest::StopServer() {
    server_.reset();
}

// Both the front's buffer and this process's FILE buffer are flushed before the file is read from
// disk, so every line written so far is seen.
std::string ServerTest::ReadLog() const {
    if (server_)
        server_->front().FlushLog();
    std::fflush(log_);
    std::ifstream in(LogPath());
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The client-side session must name the same id that requests are built for; the cipher key is
// derived from the id alone.
void ServerTest::UseUser(const std::string& id) {
    Session().CurrentUserId = id;
    Session().SessionCipherKey = DeriveSessionKey(id);
}

// Encrypted under the same id-derived key that UseUser installs.
std::string ServerTest::PwdCipher(const std::string& id, const std::string& password) {
    return EncryptWithKey(DeriveSessionKey(id), password);
}

std::string ServerTest::Register(const std::string& id, const std::string& password) {
    return HttpGet(
        BuildRequestUrl(Service().BaseUrl(), Op::AddUser, id, {PwdCipher(id, password)}));
}

std::string ServerTest::Login(const std::string& id, const std::string& password) {
    return HttpGet(
        BuildRequestUrl(Service().BaseUrl(), Op::LoginCheck, id, {PwdCipher(id, password)}));
}

// An ASSERT failing here returns only from this helper, so a caller's following steps still run.
void ServerTest::RegisterAndLogin(const std::string& id, const std::string& password) {
    ASSERT_EQ(Register(id, password), "OK");
    ASSERT_EQ(Login(id, password), "OK");
    UseUser(id);
}

std::string ServerTest::Call(Op op, const std::vector<std::string>& values, bool onlyFolder) {
    return Service().Call(op, values, onlyFolder);
}

std::string ServerTest::Get(const std::string& pathAndQuery) const {
    return HttpGet(server_->BaseUrl() + pathAndQuery);
}

std::int32_t ServerTest::NewCategory(const std::string& name) {
    return AddCategoryNamed(Service(), name);
}

// AddFolderNamed can change the name it was given; a difference fails the test, but the index is
// still returned.
std::int32_t ServerTest::NewFolder(std::int32_t cat, std::int32_t parent, const std::string& name) {
    std::string stored = name;
    const std::int32_t idx = AddFolderNamed(Service(), cat, parent, stored);
    EXPECT_EQ(stored, name) << "the folder was stored under another name";
    return idx;
}

// Every site gets the same keyword and empty login fields.
std::int32_t ServerTest::NewSite(std::int32_t cat, std::int32_t parent, const std::string& name,
                                 const std::string& url) {
    return AddSite(Service(), cat, parent,
                   {EncryptText(name), EncryptText(url), EncryptText("검색어"), "", ""});
}

std::string ServerTest::RawList(std::int32_t cat, bool onlyFolder) {
    return Call(Op::FavoriteList, {Num(cat)}, onlyFolder);
}

// Expects START, a REV line, the items, then END; the loop begins at index 2 and so skips the REV
// line. getline drops a trailing empty field ("a,b," yields only "a" and "b"), so one is pushed
// back to keep the field count right. A folder has six fields, a site nine, with the five ciphers
// at fields 3 to 7 and the revision last; any other shape fails and is left out.
std::vector<ListEntry> ServerTest::List(std::int32_t cat, bool onlyFolder) {
    const std::string answer = RawList(cat, onlyFolder);
    const std::vector<std::string> lines = SplitAtLineFeeds(answer);
    std::vector<ListEntry> entries;
    EXPECT_GE(lines.size(), 2u) << answer;
    if (lines.size() < 2)
        return entries;
    EXPECT_EQ(lines.front(), "START") << answer;
    EXPECT_EQ(lines.back(), "END") << answer;
    // The category's revision, then every item with its own as a last field.
    EXPECT_TRUE(lines.size() > 2 && lines[1].starts_with("REV,")) << answer;
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::stringstream line(lines[i]);
        for (std::string field; std::getline(line, field, ',');)
            fields.push_back(field);
        if (!lines[i].empty() && lines[i].back() == ',')
            fields.emplace_back();
        ListEntry entry;
        if (fields.size() == 6 && fields[0] == "FOLDER") {
            entry.folder = true;
            entry.ciphers = {fields[3]};
            EXPECT_TRUE(fields[4] == "Y" || fields[4] == "N") << lines[i];
            entry.expanded = fields[4] == "Y";
            entry.revision = std::stoll(fields[5]);
        } else if (fields.size() == 9 && fields[0] == "SITE") {
            entry.ciphers.assign(fields.begin() + 3, fields.begin() + 8);
            entry.revision = std::stoll(fields[8]);
        } else {
            ADD_FAILURE() << "malformed line: " << lines[i];
            continue;
        }
        entry.idx = std::stoi(fields[1]);
        entry.parent = std::stoi(fields[2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Rebuilds the tree in list order, where each item must come after its folder; a missing parent or
// a repeated index fails and is dropped. Names are joined by spaces with a folder's children in
// brackets: folder "f" holding site "s", followed by top-level site "t", renders as "f[s] t". Node
// 0 is the root.
std::string ServerTest::Outline(std::int32_t cat, bool onlyFolder) {
    struct Node {
        std::string name;
        bool folder = false;
        std::vector<std::int32_t> children;
    };
    std::map<std::int32_t, Node> nodes;
    nodes[0] = Node{"", true, {}};
    for (const ListEntry& entry : List(cat, onlyFolder)) {
        const auto parent = nodes.find(entry.parent);
        if (parent == nodes.end() || !parent->second.folder) {
            ADD_FAILURE() << "item " << entry.idx << " comes before its folder " << entry.parent;
            continue;
        }
        if (nodes.count(entry.idx) != 0) {
            ADD_FAILURE() << "item " << entry.idx << " listed twice";
            continue;
        }
        parent->second.children.push_back(entry.idx);
        nodes[entry.idx] = Node{DecryptText(entry.ciphers.at(0)), entry.folder, {}};
    }
    std::function<std::string(std::int32_t)> render = [&](std::int32_t idx) {
        std::string out;
        for (std::int32_t child : nodes[idx].children) {
            if (!out.empty())
                out += ' ';
            const Node& node = nodes[child];
            out += node.name;
            if (node.folder)
                out += "[" + render(child) + "]";
        }
        return out;
    };
    return render(0);
}

std::vector<std::string> ServerTest::CategoryNames() {
    std::vector<std::string> names;
    const std::vector<std::string> lines = SplitAtLineFeeds(Call(Op::GetCategoryList, {}));
    // The count's lines only, as a client of the original format reads them.
    const std::size_t end = lines.size() > 1 ? 2 + std::stoul(lines[1]) : 0;
    for (std::size_t i = 2; i < end && i < lines.size(); ++i) {
        const std::size_t comma = lines[i].find(',');
        names.push_back(DecryptText(lines[i].substr(comma + 1)));
    }
    return names;
}

// stoi stops at the first comma, leaving the leading index.
std::vector<std::int32_t> ServerTest::CategoryIndices() {
    std::vector<std::int32_t> indices;
    const std::vector<std::string> lines = SplitAtLineFeeds(Call(Op::GetCategoryList, {}));
    const std::size_t end = lines.size() > 1 ? 2 + std::stoul(lines[1]) : 0;
    for (std::size_t i = 2; i < end && i < lines.size(); ++i)
        indices.push_back(std::stoi(lines[i]));
    return indices;
}

}  // namespace fav::server::testing
