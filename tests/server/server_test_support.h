#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/front/http_front.h"
#include "service/operations.h"
#include "service/service_client.h"

namespace fav::server::testing {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The databases a server test runs on: every suite that stores data is one
// parameterised suite over both.
enum class Backend { Sqlite, Postgres };
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);
// So a test's name in ctest shows the backend, not its bytes.
void PrintTo(Backend backend, std::ostream* out);
inline auto EveryBackend() {
    return ::testing::Values(Backend::Sqlite, Backend::Postgres);
}

// FAVORITE_TEST_PG_URI: a PostgreSQL server the tests may create databases
// on (scripts/pg-throwaway starts one); "" when not set.
std::string TestPgUri();
inline constexpr const char* kNoPgReason =
    "FAVORITE_TEST_PG_URI is not set: run under scripts/pg-throwaway (scripts/test does)";

// A database of its own on the test server, dropped on destruction.
class ThrowawayPgDatabase final {
public:
    explicit ThrowawayPgDatabase(const std::string& serverUri);
    ~ThrowawayPgDatabase();
    ThrowawayPgDatabase(const ThrowawayPgDatabase&) = delete;
    ThrowawayPgDatabase& operator=(const ThrowawayPgDatabase&) = delete;
    const std::string& uri() const { return uri_; }
    const std::string& name() const { return name_; }

private:
    std::string serverUri_, name_, uri_;
};

// `uri` with its database name replaced.
std::string WithDatabase(const std::string& uri, const std::string& database);
// Rows of a query on a PostgreSQL database, every value as text.
std::vector<std::vector<std::string>> PgRows(const std::string& uri, const char* sql);

// Settings that keep the tests fast: a cheap password hash and a short lock
// after three failed logins.
ServiceConfig FastServiceConfig(const std::filesystem::path& db, const std::filesystem::path& data);

// HttpFront on 127.0.0.1:0 in this process, served by a background thread.
// `adjust` may change the front's settings before it starts.
class LiveServer final {
public:
    LiveServer(ServiceConfig config, std::FILE* log,
               const std::function<void(FrontConfig&)>& adjust = {});
    ~LiveServer();
    int port() const { return front_->port(); }
    HttpFront& front() { return *front_; }
    std::string BaseUrl() const;

private:
    std::unique_ptr<HttpFront> front_;
    std::thread thread_;
};

// One line of a favorite_list answer.
struct ListEntry {
    bool folder = false;
    std::int32_t idx = 0;
    std::int32_t parent = 0;
    std::vector<std::string> ciphers;  // folder: name; site: name, url, keyword, login id, pwd
    bool expanded = false;             // folders
    std::int64_t revision = 0;         // the item's revision, its line's last field
};

// A live server on a temporary database (SQLite unless a fixture below
// says otherwise), Service() pointing at it, and helpers that act as the
// client does: through the core's request builders and wrappers, under the
// Session() of the user in use. On PostgreSQL without FAVORITE_TEST_PG_URI
// the test is skipped; a fixture's own SetUp returns when IsSkipped().
class ServerTest : public ::testing::Test {
protected:
    virtual Backend StorageBackend() const { return Backend::Sqlite; }
    void SetUp() override;
    void TearDown() override;

    void StartServer();
    // Called before every start: a fixture may change the server's settings.
    virtual void Configure(FrontConfig& /*config*/) {}
    void StopServer();
    std::filesystem::path DbPath() const { return dir_.path() / "favorite.db"; }
    // What --db names: the SQLite file or the PostgreSQL URI.
    std::string DbLocation() const;
    // Rows of a query run beside the server, every value as text.
    std::vector<std::vector<std::string>> QueryRows(const char* sql) const;
    std::filesystem::path LogPath() const { return dir_.path() / "requests.log"; }
    std::string ReadLog() const;

    // Sets the session as the login form does: id and the derived cipher key.
    static void UseUser(const std::string& id);
    // add_user then login_check as the forms send them; asserts both are "OK".
    void RegisterAndLogin(const std::string& id, const std::string& password = "비밀번호 1234");
    static std::string PwdCipher(const std::string& id, const std::string& password);
    static std::string Register(const std::string& id, const std::string& password);
    static std::string Login(const std::string& id, const std::string& password);

    // The client of the running server, as the program's forms hold it.
    static const ServiceClient& Service();
    // An operation with the session's user.
    static std::string Call(Op op, const std::vector<std::string>& values, bool onlyFolder = false);
    // A raw GET of base + pathAndQuery.
    std::string Get(const std::string& pathAndQuery) const;

    static std::int32_t NewCategory(const std::string& name);
    static std::int32_t NewFolder(std::int32_t cat, std::int32_t parent, const std::string& name);
    static std::int32_t NewSite(std::int32_t cat, std::int32_t parent, const std::string& name,
                                const std::string& url = "https://example.com/");

    // The raw favorite_list answer of the session's user.
    static std::string RawList(std::int32_t cat, bool onlyFolder = false);
    // Parses it; fails the test when the frame or a line is malformed.
    static std::vector<ListEntry> List(std::int32_t cat, bool onlyFolder = false);
    // The tree as the list builds it, with decrypted names: "a F[b c] d" means
    // site a, folder F holding b and c, then d. Fails the test when a line
    // comes before its folder.
    static std::string Outline(std::int32_t cat, bool onlyFolder = false);
    // Decrypted category names in list order.
    static std::vector<std::string> CategoryNames();
    static std::vector<std::int32_t> CategoryIndices();

    TempDir dir_;
    std::unique_ptr<ThrowawayPgDatabase> pg_;
    std::unique_ptr<LiveServer> server_;
    std::FILE* log_ = nullptr;
};

// ServerTest on the backend the test's parameter names; instantiate with
// EveryBackend().
class ServerTestOnBackend : public ServerTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend StorageBackend() const override { return GetParam(); }
};

std::string Num(std::int64_t value);

}  // namespace fav::server::testing
