// The real executable: command line, port 0, clean exit on SIGINT and
// SIGTERM, data kept across a restart, and kill -9 during a stream of adds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "raw_client.h"
#include "server/accounts/password_hash.h"
#include "server/storage/backend/store_backend.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

class Process : public ::testing::Test {
protected:
    void TearDown() override {
        Session().CurrentUserId.clear();
        Session().SessionCipherKey.clear();
    }
    // What --db names.
    virtual std::string DbArgument() const { return (dir_.path() / "favorite.db").string(); }
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& extra = {}) {
        // Restarts, kills and several processes, each on a port of its own:
        // the sessions across them are sessions_test's.
        std::vector<std::string> args{"--listen",   "127.0.0.1:0", "--db",
                                      DbArgument(), "--data",      FAVORITE_SERVER_DATA_DIR,
                                      "--sessions", "off"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto process = std::make_unique<ChildProcess>(
            args, dir_.path() / ("stderr" + std::to_string(++starts_) + ".log"));
        const int port = process->ReadPort("listening on 127.0.0.1:");
        EXPECT_GT(port, 0);
        Service() = ServiceClient("http://127.0.0.1:" + std::to_string(port) + "/", &HttpGet);
        return process;
    }
    // The client of the server last started.
    static ServiceClient& Service() {
        static ServiceClient client("", &HttpGet);
        return client;
    }
    static void UseUser(const std::string& id) {
        Session().CurrentUserId = id;
        Session().SessionCipherKey = DeriveSessionKey(id);
    }
    static std::string Login(const std::string& id, const std::string& pw) {
        return HttpGet(BuildRequestUrl(Service().BaseUrl(), Op::LoginCheck, id,
                                       {EncryptWithKey(DeriveSessionKey(id), pw)}));
    }
    static std::string List(std::int32_t cat) {
        return Service().Call(Op::FavoriteList, {std::to_string(cat)});
    }

    std::filesystem::path DbPath() const { return dir_.path() / "favorite.db"; }
    // Stores an id with the password "pw" (as its login sends it) before the
    // server starts, with a cheap hash: the server's own registration hashes
    // for seconds on a busy machine (longer than the client waits), and so
    // would a login against it.
    void StoreUser(const std::string& id) {
        const StoreBackend backend = OpenStoreBackend(DbArgument(), 1, LoginThrottle::Policy{});
        ASSERT_EQ(backend.store
                      ->AddUser(id, HashPassword(EncryptWithKey(DeriveSessionKey(id), "pw"), 1000))
                      .code,
                  StoreCode::Ok);
    }

    TempDir dir_;
    int starts_ = 0;
};

// The tests that keep data, on each backend.
class ProcessOnBackend : public Process, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            const std::string uri = TestPgUri();
            if (uri.empty())
                GTEST_SKIP() << kNoPgReason;
            pg_ = std::make_unique<ThrowawayPgDatabase>(uri);
        }
    }
    std::string DbArgument() const override { return pg_ ? pg_->uri() : Process::DbArgument(); }
    std::unique_ptr<ThrowawayPgDatabase> pg_;
};

// Several processes on one PostgreSQL database.
using SharedDatabase = ProcessOnBackend;

TEST_F(Process, HelpShowsTheDefaults) {
    const ChildResult help = RunServerCommand({"--help"}, dir_.path() / "err");
    ASSERT_TRUE(help.exited);
    EXPECT_EQ(help.code, 0);
    for (const char* text : {"--listen HOST:PORT", "--db PATH", "--data DIR", "127.0.0.1:8480",
                             "favorite.db", FAVORITE_SERVER_DATA_DIR, "--request-timeout S",
                             "--idle-timeout S", "--write-timeout S", "--max-connections N",
                             "--max-queued N", "(default 5)", "(default 10)", "(default 512)"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    }
    // Each default stands under its own option.
    // The options' own lines, not the usage line above them.
    const std::size_t db = help.out.find("\n  --db PATH");
    const std::size_t replica = help.out.find("\n  --db-replica URI", db);
    const std::size_t data = help.out.find("\n  --data DIR", replica);
    ASSERT_NE(data, std::string::npos) << help.out;
    EXPECT_NE(help.out.substr(db, replica - db).find("favorite.db"), std::string::npos) << help.out;
    EXPECT_NE(help.out.substr(replica, data - replica).find("(default none)"), std::string::npos)
        << help.out;
    const ChildResult version = RunServerCommand({"--version"}, dir_.path() / "err");
    EXPECT_EQ(version.out, "favorite-server " FAVORITE_PROJECT_VERSION "\n");
}

TEST_F(Process, AnInstalledCopyNamesItsInstalledDataFolder) {
    // The program outside its build tree, as an install puts it, with no
    // data folder beside it yet: its default is still the installed folder.
    const std::filesystem::path prefix = dir_.path() / "prefix";
    std::filesystem::create_directories(prefix / "bin");
    const std::filesystem::path copy = prefix / "bin" / "favorite-server";
    std::filesystem::copy_file(FAVORITE_SERVER_EXE, copy);
    const std::string listed = (prefix / "share" / "favorite-server").string();
    for (const bool dataInstalled : {false, true}) {
        if (dataInstalled)
            std::filesystem::create_directories(prefix / "share" / "favorite-server");
        std::string out;
        {
            const std::filesystem::path file = dir_.path() / "help.txt";
            const std::string command = "'" + copy.string() + "' --help > '" + file.string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::ifstream in(file);
            out.assign(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_NE(out.find("(default " + listed + ")"), std::string::npos) << out;
        EXPECT_EQ(out.find(FAVORITE_SERVER_DATA_DIR), std::string::npos) << out;
    }
}

TEST_F(Process, BadCommandLinesExitWithTwo) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"--listen"},
                                               {"--listen", "nohost"},
                                               {"--listen", "1.2.3.4:99999"},
                                               {"--threads", "0"},
                                               {"--db-replica", "/x.db"},
                                               {"--db-replica", "postgresql://h/d"},
                                               {"--request-timeout", "0"},
                                               {"--idle-timeout", "soon"},
                                               {"--write-timeout=-1"},
                                               {"--max-queued", "0"},
                                               {"--max-connections", "1x"}}) {
        const ChildResult run = RunServerCommand(args, dir_.path() / "err");
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.code, 2) << args[0];
        EXPECT_NE(run.err.find("favorite-server:"), std::string::npos);
    }
}

TEST_F(Process, PortInUseExitsWithOne) {
    auto first = Start();
    const std::string url = Service().BaseUrl();
    const std::string port = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
    const ChildResult second = RunServerCommand(
        {"--listen", "127.0.0.1:" + port, "--db", (dir_.path() / "other.db").string()},
        dir_.path() / "err2");
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.code, 1);
    EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
}

TEST_F(Process, ASecondServerOnTheSameSqliteFileIsRefused) {
    const auto first = Start();
    const ChildResult second = RunServerCommand(
        {"--listen", "127.0.0.1:0", "--db", DbArgument(), "--data", FAVORITE_SERVER_DATA_DIR},
        dir_.path() / "second.log");
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.code, 1);
    EXPECT_NE(second.err.find("in use by another favorite-server process"), std::string::npos)
        << second.err;
    EXPECT_EQ(second.out.find("listening"), std::string::npos);
    // Once the first has gone, the file is free again.
    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait().code, 0);
    const auto third = Start();
    EXPECT_EQ(HttpGet(Service().BaseUrl() + "version.dat"), FAVORITE_PROJECT_VERSION);
}

TEST_F(Process, CleanExitOnSigtermAndSigint) {
    for (const int signal : {SIGTERM, SIGINT}) {
        auto server = Start();
        EXPECT_EQ(HttpGet(Service().BaseUrl() + "version.dat"), FAVORITE_PROJECT_VERSION);
        server->Signal(signal);
        const ChildResult end = server->Wait(std::chrono::seconds(10));
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.code, 0) << end.err;
        EXPECT_NE(end.err.find("stopped"), std::string::npos) << end.err;
        // One line per request: the version.dat request is logged.
        EXPECT_NE(end.err.find("GET /version.dat 200"), std::string::npos) << end.err;
    }
}

TEST_P(ProcessOnBackend, DataIsKeptAcrossARestart) {
    std::string before;
    std::int32_t cat = 0;
    {
        StoreUser("홍길동");
        auto server = Start();
        UseUser("홍길동");
        cat = AddCategoryNamed(Service(), "즐겨찾기");
        ASSERT_GT(cat, 0);
        std::string name = "폴더";
        const std::int32_t folder = AddFolderNamed(Service(), cat, 0, name);
        ASSERT_GT(AddSite(Service(), cat, folder,
                          {EncryptText("사이트"), EncryptText("https://a.kr/"), "", "", ""}),
                  0);
        ASSERT_EQ(Service().Call(Op::SetFolderClose, {std::to_string(folder)}), "OK");
        before = List(cat);
        server->Signal(SIGTERM);
        ASSERT_EQ(server->Wait().code, 0);
    }
    auto server = Start();
    EXPECT_EQ(Login("홍길동", "pw"), "OK");
    EXPECT_EQ(Login("홍길동", "other"), "NO PWD");
    EXPECT_EQ(List(cat), before);
    EXPECT_NE(before.find(",N,"), std::string::npos);
    const std::string categories = Service().Call(Op::GetCategoryList, {});
    EXPECT_EQ(categories.substr(0, categories.find("\nREV,")),
              "OK\n1\n" + std::to_string(cat) + "," + EncryptText("즐겨찾기"));
}

TEST_F(Process, TheTimeOutFlagsReachTheFront) {
    auto server = Start({"--request-timeout", "0.3", "--idle-timeout=0.3"});
    const std::string url = Service().BaseUrl();
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    // The default of five seconds would outlast both waits below.
    RawClient halfSent(port);
    ASSERT_TRUE(halfSent.Send("GET /version.dat HTTP/1.1\r\nHost:"));
    EXPECT_EQ(StatusOf(halfSent.ReadAnswer(std::chrono::seconds(2))), 408);
    RawClient silent(port);
    EXPECT_TRUE(silent.ClosedWithin(std::chrono::seconds(2)));
}

// The file size limit of the process (as `ulimit -f` sets it) stands in for a
// full disk: the database's next write really fails in the kernel. Changes
// are then refused with "ERROR", never "OK", reads go on, and once the limit
// is lifted (space returns) the same server stores again.
TEST_F(Process, AFullDiskRefusesChangesAndTheServerRecoversWhenSpaceReturns) {
    StoreUser("full");
    auto server = Start();
    UseUser("full");
    const std::int32_t cat = AddCategoryNamed(Service(), "c");
    ASSERT_GT(cat, 0);
    const std::string name = EncryptText("site");
    ASSERT_GT(AddSite(Service(), cat, 0, {name, name, "", "", ""}), 0);
    const std::string before = List(cat);

    std::error_code ec;
    const auto wal = std::filesystem::file_size(DbPath().string() + "-wal", ec);
    ASSERT_FALSE(ec);
    rlimit full{static_cast<rlim_t>(wal), RLIM_INFINITY};
    ASSERT_EQ(prlimit(server->pid(), RLIMIT_FSIZE, &full, nullptr), 0) << strerror(errno);
    for (int i = 0; i < 5; ++i) {
        const std::string answer =
            Service().Call(Op::FavoriteSiteAdd, {std::to_string(cat), "0", name, name, "", "", ""});
        EXPECT_TRUE(answer.starts_with("ERROR")) << answer;
        std::string folder = "폴더";
        EXPECT_EQ(AddFolderNamed(Service(), cat, 0, folder), 0);
    }
    EXPECT_EQ(List(cat), before);

    const rlimit space{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(server->pid(), RLIMIT_FSIZE, &space, nullptr), 0) << strerror(errno);
    const std::int32_t added = AddSite(Service(), cat, 0, {name, name, "", "", ""});
    EXPECT_GT(added, 0);
    EXPECT_NE(List(cat).find("SITE," + std::to_string(added) + ","), std::string::npos);

    // And all of it was durable: a restart finds the same list.
    const std::string after = List(cat);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait().code, 0);
    server = Start();
    EXPECT_EQ(List(cat), after);
}

// Every add answered "OK" before the kill is in the list after the restart.
TEST_P(ProcessOnBackend, KillNineDuringAStreamOfAddsLosesNoAnsweredChange) {
    std::int32_t cat = 0;
    StoreUser("stream");
    auto server = Start();
    UseUser("stream");
    cat = AddCategoryNamed(Service(), "c");
    ASSERT_GT(cat, 0);

    constexpr int kWriters = 3;
    std::atomic<int> answered{0};
    std::vector<std::set<std::int32_t>> confirmed(kWriters);
    std::vector<std::thread> writers;
    const std::string name = EncryptText("site");
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // The client reads the shared session; build the URL here instead.
            const std::string url =
                BuildRequestUrl(Service().BaseUrl(), Op::FavoriteSiteAdd, "stream",
                                {std::to_string(cat), "0", name, name, "", "", ""});
            for (int i = 0; i < 5000; ++i) {
                const std::string answer = HttpGet(url);
                if (!IsOkAnswer(answer))
                    return;  // the server is gone
                confirmed[w].insert(IndexFromOkAnswer(answer));
                ++answered;
            }
        });
    }
    while (answered < 150)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->Signal(SIGKILL);
    for (std::thread& t : writers)
        t.join();
    const ChildResult killed = server->Wait();
    ASSERT_TRUE(killed.exited);
    EXPECT_EQ(killed.code, 128 + SIGKILL);

    server = Start();
    std::set<std::int32_t> listed;
    const std::vector<std::string> lines = SplitAtLineFeeds(List(cat));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "START");
    EXPECT_EQ(lines.back(), "END");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        listed.insert(std::stoi(lines[i].substr(5)));
    }
    std::size_t total = 0;
    for (const auto& set : confirmed) {
        total += set.size();
        for (const std::int32_t idx : set)
            EXPECT_TRUE(listed.count(idx)) << "lost site " << idx;
    }
    EXPECT_GE(total, 150u);
    // At most the adds in flight at the kill were stored without an answer.
    EXPECT_LE(listed.size(), total + kWriters);
    // And the server goes on working on the same database.
    EXPECT_GT(AddSite(Service(), cat, 0, {name, name, "", "", ""}), 0);
}

std::set<std::int32_t> ListedIndices(const std::string& list) {
    std::set<std::int32_t> listed;
    const std::vector<std::string> lines = SplitAtLineFeeds(list);
    EXPECT_GE(lines.size(), 2u) << list;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("REV,"))
            listed.insert(std::stoi(lines[i].substr(lines[i].find(',') + 1)));
    }
    return listed;
}

// A change through one server is in the other's list at once, its cached
// rendering included; indices from both never collide; the failed-login
// record is one for both.
TEST_P(SharedDatabase, TwoServersAnswerAsOne) {
    StoreUser("hong");
    auto first = Start();
    const ServiceClient a = Service();
    auto second = Start();
    const ServiceClient b = Service();

    EXPECT_EQ(Login("hong", "pw"), "OK");  // through the second
    UseUser("hong");
    const std::int32_t cat = AddCategoryNamed(a, "즐겨찾기");
    ASSERT_GT(cat, 0);
    const std::string list = std::to_string(cat);
    EXPECT_EQ(b.Call(Op::FavoriteList, {list}), "START\nREV,1\nEND");  // now cached in the second
    const std::int32_t site = AddSite(a, cat, 0, {EncryptText("a"), EncryptText("u"), "", "", ""});
    ASSERT_GT(site, 0);
    EXPECT_EQ(ListedIndices(b.Call(Op::FavoriteList, {list})), std::set<std::int32_t>{site});
    std::string name = "폴더";
    const std::int32_t folder = AddFolderNamed(b, cat, 0, name);
    ASSERT_GT(folder, 0);
    EXPECT_EQ(b.Call(Op::FavoriteMove, {list, std::to_string(site), std::to_string(folder)}), "OK");
    EXPECT_EQ(a.Call(Op::FavoriteList, {list}), b.Call(Op::FavoriteList, {list}));
    EXPECT_EQ(a.Call(Op::FavoriteList, {list}),
              "START\nREV,4\nFOLDER," + std::to_string(folder) + ",0," + EncryptText("폴더") +
                  ",Y,3\nSITE," + std::to_string(site) + "," + std::to_string(folder) + "," +
                  EncryptText("a") + "," + EncryptText("u") + ",,,,4\nEND");
    EXPECT_EQ(a.Call(Op::FavoriteRemove, {list, std::to_string(folder)}), "OK");
    EXPECT_EQ(b.Call(Op::FavoriteList, {list}), "START\nREV,5\nEND");

    // Adds through both at once: every index distinct, every one listed.
    std::vector<std::set<std::int32_t>> added(4);
    std::vector<std::thread> writers;
    const std::string text = EncryptText("s");
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            const std::string url =
                BuildRequestUrl((w % 2 == 0 ? a : b).BaseUrl(), Op::FavoriteSiteAdd, "hong",
                                {list, "0", text, text, "", "", ""});
            for (int i = 0; i < 50; ++i) {
                const std::string answer = HttpGet(url);
                if (IsOkAnswer(answer))
                    added[w].insert(IndexFromOkAnswer(answer));
                else
                    ADD_FAILURE() << answer;
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    std::set<std::int32_t> all;
    for (const auto& set : added)
        all.insert(set.begin(), set.end());
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(ListedIndices(a.Call(Op::FavoriteList, {list})), all);
    EXPECT_EQ(ListedIndices(b.Call(Op::FavoriteList, {list})), all);

    // Moves through both at once keep one consistent order: every item
    // listed once, both servers answering the same list.
    std::string folderName = "F";
    const std::int32_t target = AddFolderNamed(a, cat, 0, folderName);
    ASSERT_GT(target, 0);
    const std::vector<std::int32_t> items(all.begin(), all.end());
    std::vector<std::thread> movers;
    for (int m = 0; m < 4; ++m) {
        movers.emplace_back([&, m] {
            for (std::size_t i = static_cast<std::size_t>(m); i < 40; i += 4) {
                const std::string pos =
                    i % 3 == 0 ? std::to_string(target) : std::to_string(items[(i * 7) % 200]);
                const std::string answer =
                    HttpGet(BuildRequestUrl((m % 2 == 0 ? a : b).BaseUrl(), Op::FavoriteMove,
                                            "hong", {list, std::to_string(items[i]), pos}));
                EXPECT_EQ(answer, "OK") << items[i] << " after " << pos;
            }
        });
    }
    for (std::thread& t : movers)
        t.join();
    all.insert(target);
    const std::string afterMoves = a.Call(Op::FavoriteList, {list});
    EXPECT_EQ(b.Call(Op::FavoriteList, {list}), afterMoves);
    EXPECT_EQ(ListedIndices(afterMoves), all);
    EXPECT_EQ(SplitAtLineFeeds(afterMoves).size(), all.size() + 3) << "an item listed twice";

    // Five failures spread over both lock the id on both.
    for (int i = 0; i < 5; ++i) {
        const ServiceClient& via = i % 2 == 0 ? a : b;
        EXPECT_EQ(HttpGet(BuildRequestUrl(via.BaseUrl(), Op::LoginCheck, "hong",
                                          {EncryptWithKey(DeriveSessionKey("hong"), "wrong")})),
                  "NO PWD");
    }
    for (const ServiceClient* via : {&a, &b}) {
        const std::string locked =
            HttpGet(BuildRequestUrl(via->BaseUrl(), Op::LoginCheck, "hong",
                                    {EncryptWithKey(DeriveSessionKey("hong"), "pw")}));
        EXPECT_EQ(locked.rfind("ERROR", 0), 0u) << locked;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Login("hong", "pw"), "OK");
}

// The indices of `parent`'s children, in listed order.
std::vector<std::int32_t> ChildrenInOrder(const std::string& list, std::int32_t parent) {
    std::vector<std::int32_t> children;
    const std::vector<std::string> lines = SplitAtLineFeeds(list);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i].starts_with("REV,"))
            continue;
        std::istringstream fields(lines[i]);
        std::string kind, idx, under;
        std::getline(fields, kind, ',');
        std::getline(fields, idx, ',');
        std::getline(fields, under, ',');
        if (std::stoi(under) == parent)
            children.push_back(std::stoi(idx));
    }
    return children;
}

// Adds into one folder through two servers at once, after a move has
// renumbered it: each lands after what was there, once, and an item once
// listed keeps its place relative to every other (a reader in the middle of
// the stream never sees two items swap or one vanish). A move after the
// stream and an add after the move still go to the end.
TEST_P(SharedDatabase, ConcurrentAddsIntoOneFolderKeepOneStableOrder) {
    StoreUser("hong");
    auto first = Start();
    const ServiceClient a = Service();
    auto second = Start();
    const ServiceClient b = Service();
    UseUser("hong");
    const std::int32_t cat = AddCategoryNamed(a, "즐겨찾기");
    ASSERT_GT(cat, 0);
    const std::string list = std::to_string(cat);
    std::string name = "폴더";
    const std::int32_t folder = AddFolderNamed(a, cat, 0, name);
    ASSERT_GT(folder, 0);
    const SiteCipherTexts texts{EncryptText("s"), EncryptText("u"), "", "", ""};
    std::vector<std::int32_t> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(AddSite(i % 2 == 0 ? a : b, cat, folder, texts));
    ASSERT_EQ(b.Call(Op::FavoriteMove, {list, std::to_string(before[0]), std::to_string(folder)}),
              "OK");
    std::rotate(before.begin(), before.begin() + 1, before.end());
    ASSERT_EQ(ChildrenInOrder(a.Call(Op::FavoriteList, {list}), folder), before);

    constexpr int kWriters = 4;
    constexpr int kAddsEach = 30;
    std::vector<std::set<std::int32_t>> added(kWriters);
    std::atomic<bool> writing{true};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const std::string url =
                BuildRequestUrl((w % 2 == 0 ? a : b).BaseUrl(), Op::FavoriteSiteAdd, "hong",
                                {list, std::to_string(folder), texts.name, texts.url, "", "", ""});
            for (int i = 0; i < kAddsEach; ++i) {
                const std::string answer = HttpGet(url);
                if (IsOkAnswer(answer))
                    added[static_cast<std::size_t>(w)].insert(IndexFromOkAnswer(answer));
                else
                    ADD_FAILURE() << answer;
            }
        });
    }
    std::vector<std::string> problems;
    std::thread reader([&] {
        std::vector<std::int32_t> seen = before;
        for (int round = 0; writing || round < 2; ++round) {
            const ServiceClient& via = round % 2 == 0 ? a : b;
            const std::vector<std::int32_t> now =
                ChildrenInOrder(via.Call(Op::FavoriteList, {list}), folder);
            if (std::set<std::int32_t>(now.begin(), now.end()).size() != now.size())
                problems.push_back("an item listed twice");
            if (now.size() < before.size() ||
                !std::equal(before.begin(), before.end(), now.begin()))
                problems.push_back("an add went before the folder's earlier items");
            std::vector<std::int32_t> kept;
            for (const std::int32_t idx : now) {
                if (std::find(seen.begin(), seen.end(), idx) != seen.end())
                    kept.push_back(idx);
            }
            if (kept != seen)
                problems.push_back("listed items moved or vanished between two lists");
            seen = now;
        }
    });
    for (std::thread& t : writers)
        t.join();
    writing = false;
    reader.join();
    EXPECT_EQ(problems, std::vector<std::string>{});

    std::set<std::int32_t> all(before.begin(), before.end());
    for (const auto& set : added)
        all.insert(set.begin(), set.end());
    ASSERT_EQ(all.size(), before.size() + kWriters * kAddsEach);
    const std::vector<std::int32_t> order =
        ChildrenInOrder(a.Call(Op::FavoriteList, {list}), folder);
    EXPECT_EQ(ChildrenInOrder(b.Call(Op::FavoriteList, {list}), folder), order);
    EXPECT_EQ(std::set<std::int32_t>(order.begin(), order.end()), all);

    // The move renumbers the folder; an add afterwards still goes after it.
    const std::int32_t moved = order[before.size()];
    ASSERT_EQ(a.Call(Op::FavoriteMove, {list, std::to_string(moved), std::to_string(folder)}),
              "OK");
    const std::int32_t last = AddSite(b, cat, folder, texts);
    ASSERT_GT(last, 0);
    const std::vector<std::int32_t> after =
        ChildrenInOrder(a.Call(Op::FavoriteList, {list}), folder);
    ASSERT_EQ(after.size(), order.size() + 1);
    EXPECT_EQ(after[after.size() - 2], moved);
    EXPECT_EQ(after.back(), last);
}

// The database drops every connection of the server and then, for a
// while, refuses new ones (as in a restart) or takes them read-only: the
// adds meanwhile answer ERROR, never a false OK, and the server recovers by
// itself.
TEST_P(SharedDatabase, ADatabaseRestartOrReadOnlySpellGivesErrorsThenRecovers) {
    StoreUser("stream");
    auto server = Start();
    UseUser("stream");
    const std::int32_t cat = AddCategoryNamed(Service(), "c");
    ASSERT_GT(cat, 0);

    const std::string db = pg_->name();
    const std::string dropConnections =
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db + "'";
    const struct {
        const char* what;
        std::vector<std::string> begin, end;
    } outages[] = {
        {"restart",
         {"ALTER DATABASE " + db + " ALLOW_CONNECTIONS false", dropConnections},
         {"ALTER DATABASE " + db + " ALLOW_CONNECTIONS true"}},
        {"read-only",
         {"ALTER DATABASE " + db + " SET default_transaction_read_only = on", dropConnections},
         {"ALTER DATABASE " + db + " RESET default_transaction_read_only", dropConnections}},
    };
    constexpr int kWriters = 3;
    std::vector<std::set<std::int32_t>> confirmed(kWriters);
    const std::string name = EncryptText("site");
    for (const auto& outage : outages) {
        SCOPED_TRACE(outage.what);
        std::atomic<int> answered{0}, errors{0}, afterOutage{0};
        std::atomic<bool> outageOver{false};
        std::vector<std::string> strange(kWriters);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                const std::string url =
                    BuildRequestUrl(Service().BaseUrl(), Op::FavoriteSiteAdd, "stream",
                                    {std::to_string(cat), "0", name, name, "", "", ""});
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (afterOutage < 60 && std::chrono::steady_clock::now() < deadline) {
                    const std::string answer = HttpGet(url);
                    if (IsOkAnswer(answer)) {
                        confirmed[w].insert(IndexFromOkAnswer(answer));
                        ++answered;
                        if (outageOver)
                            ++afterOutage;
                    } else if (answer.rfind("ERROR", 0) == 0) {
                        ++errors;
                    } else {
                        strange[w] = answer;
                        return;
                    }
                }
            });
        }
        while (answered < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            PgConnection admin(TestPgUri());
            for (const std::string& sql : outage.begin)
                admin.Script(sql.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            for (const std::string& sql : outage.end)
                admin.Script(sql.c_str());
        }
        outageOver = true;
        for (std::thread& t : writers)
            t.join();
        for (const std::string& answer : strange)
            EXPECT_EQ(answer, "") << "neither OK nor ERROR";
        EXPECT_GT(errors, 0) << "the outage was not seen";
        EXPECT_GE(afterOutage, 60) << "no recovery";
    }

    const std::set<std::int32_t> listed = ListedIndices(List(cat));
    std::size_t total = 0;
    for (const auto& set : confirmed) {
        total += set.size();
        for (const std::int32_t idx : set)
            EXPECT_TRUE(listed.count(idx)) << "answered OK but not stored: " << idx;
    }
    // A commit whose answer was lost may be stored without an OK.
    EXPECT_LE(listed.size(), total + kWriters);
}

// Every session of the database ended at once (as a failover or an
// administrator does) while the database stays up: the server's idle
// connections are all dead, and the next requests are answered from fresh
// ones instead of failing on one dead connection after another.
TEST_P(SharedDatabase, AfterTheSessionsWereEndedTheNextRequestsAreAnswered) {
    StoreUser("failover");
    auto server = Start();
    UseUser("failover");
    const std::int32_t cat = AddCategoryNamed(Service(), "c");
    ASSERT_GT(cat, 0);
    const std::string name = EncryptText("site");
    // Several connections open and idle in the server's pool.
    {
        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i)
            readers.emplace_back([&] {
                for (int n = 0; n < 5; ++n)
                    AddSite(Service(), cat, 0, {name, name, "", "", ""});
            });
        for (std::thread& t : readers)
            t.join();
    }
    {
        PgConnection admin(TestPgUri());
        admin.Script(("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                      pg_->name() + "' AND pid <> pg_backend_pid()")
                         .c_str());
    }
    // The ended sessions' notices reach the server's sockets.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Service().Call(Op::FavoriteList, {std::to_string(cat)}).rfind("START", 0), 0u)
            << "list " << i;
        EXPECT_GT(AddSite(Service(), cat, 0, {name, name, "", "", ""}), 0) << "add " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ProcessOnBackend, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, SharedDatabase, ::testing::Values(Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace fav::server::testing
