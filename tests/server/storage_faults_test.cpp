// Storage faults under a live server: the database full, or read-only. SQLite
// itself is told to refuse (a page limit, query-only mode) on the server's own
// connection, so every change goes down its real error path. Changes must be
// answered "ERROR", never "OK", nothing half-done may show, reads go on, and
// the same server stores again once the fault is gone.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <chrono>
#include <thread>

#include <ostream>
#include <set>
#include <string>

#include "server_test_support.h"
#include "service/cipher.h"
#include "service/request_wrappers.h"

namespace fav::server::testing {
namespace {

// SQLite's auto extensions carry no user data, so the connection opened while
// armed is kept here; only the fixture's SetUp arms it. The store opens the
// connection that makes every change first; the one after it only renders
// lists.
sqlite3*& OpenedConnection() {
    static sqlite3* opened = nullptr;
    return opened;
}

int NoteConnection(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
    if (OpenedConnection() == nullptr)
        OpenedConnection() = db;
    return SQLITE_OK;
}

struct FaultCase {
    const char* name;
    const char* inflict;
    const char* mend;
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

class StorageFault : public ServerTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        OpenedConnection() = nullptr;
        const auto hook = reinterpret_cast<void (*)()>(&NoteConnection);
        sqlite3_auto_extension(hook);
        ServerTest::SetUp();
        sqlite3_cancel_auto_extension(hook);
        ASSERT_NE(OpenedConnection(), nullptr);
    }

    // Nothing may use the server's connection behind the test's back.
    void Configure(FrontConfig& config) override { config.service.warmLists = false; }

    // Only between requests: the server's connection is idle then.
    static void Exec(const char* sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(OpenedConnection(), sql, nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "");
        sqlite3_free(error);
    }

    static std::set<std::int32_t> Listed(std::int32_t cat) {
        std::set<std::int32_t> out;
        for (const ListEntry& entry : List(cat))
            out.insert(entry.idx);
        return out;
    }

    static std::string AddSiteAnswer(std::int32_t cat, int n) {
        const std::string name = EncryptText("사이트 " + std::to_string(n) + " 바로가기");
        const std::string url =
            EncryptText("https://www.example-" + std::to_string(n) + ".co.kr/member/index.html");
        return Call(Op::FavoriteSiteAdd, {Num(cat), "0", name, url, "", "", ""});
    }
};

TEST_P(StorageFault, ChangesAreRefusedWithErrorAndTheServerRecovers) {
    RegisterAndLogin("fault");
    const std::int32_t cat = NewCategory("목록");
    ASSERT_GT(cat, 0);
    ASSERT_GT(NewSite(cat, 0, "처음"), 0);
    std::set<std::int32_t> stored = Listed(cat);

    Exec(GetParam().inflict);
    // A full database still takes what fits in its free pages: add until the
    // first refusal, and believe every "OK" on the way.
    bool refused = false;
    for (int i = 0; i < 500 && !refused; ++i) {
        const std::string answer = AddSiteAnswer(cat, i);
        if (IsOkAnswer(answer)) {
            stored.insert(IndexFromOkAnswer(answer));
        } else {
            EXPECT_TRUE(answer.starts_with("ERROR")) << answer;
            refused = true;
        }
    }
    ASSERT_TRUE(refused);
    // The log line of the refusal names the id, as every other line does.
    // The log is written by a thread of its own, after the answer is sent:
    // wait for the refusal's line rather than read the log once.
    std::string log = ReadLog();
    for (int i = 0; i < 1000 && log.find(" 500 ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = ReadLog();
    }
    const std::size_t failure = log.find(" 500 ");
    ASSERT_NE(failure, std::string::npos) << log;
    const std::string line = log.substr(failure, log.find('\n', failure) - failure);
    EXPECT_NE(line.find("id=fault"), std::string::npos) << line;
    // Other kinds of change are refused alike, or stored when they fit.
    std::string folder = "폴더";
    const std::int32_t newFolder = AddFolderNamed(Service(), cat, 0, folder);
    if (newFolder > 0)
        stored.insert(newFolder);
    const std::string category = Call(Op::AddCategory, {EncryptText("둘째")});
    EXPECT_TRUE(category.starts_with("OK") || category.starts_with("ERROR")) << category;
    // Reads go on, and show exactly what was answered "OK".
    EXPECT_EQ(Listed(cat), stored);

    Exec(GetParam().mend);
    const std::string answer = AddSiteAnswer(cat, 1000);
    ASSERT_TRUE(IsOkAnswer(answer)) << answer;
    stored.insert(IndexFromOkAnswer(answer));
    EXPECT_EQ(Listed(cat), stored);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StorageFault,
    ::testing::Values(
        // No page beyond what the file has now: SQLite's answer to a full disk.
        FaultCase{"DatabaseFull", "PRAGMA max_page_count = 1",
                  "PRAGMA max_page_count = 1073741823"},
        FaultCase{"ReadOnly", "PRAGMA query_only = 1", "PRAGMA query_only = 0"}),
    [](const ::testing::TestParamInfo<FaultCase>& fault) { return fault.param.name; });

}  // namespace
}  // namespace fav::server::testing
