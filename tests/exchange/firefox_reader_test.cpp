/*
 * Tests ReadFirefoxPlaces against places databases built here with sqlite3 and against a fixture
 * profile, comparing the imported trees through TreeLines. Root rows are recognised by guid and
 * given their shown names. Children follow position order, and a bookmark's address comes from
 * moz_places through fk. Separators, the tags root and roots with nothing in them stay out of the
 * tree. The reader must also see changes held only in a WAL file while another connection keeps
 * the database open, and must reject files that are not places databases.
 */
#include "exchange/firefox_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "exchange_test_support.h"

namespace fav {
namespace {

using testing::ScratchFolder;
using testing::TreeLines;
using testing::WriteBytes;

// Runs a batch of SQL statements. A failing ASSERT in this void helper ends only the helper, not
// the calling test.
void Execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
}

// The tables and roots Firefox makes, with a few bookmarks; the rows are
// inserted out of position order on purpose.
constexpr char kPlaces[] = R"(
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,
    parent INTEGER, position INTEGER, title LONGVARCHAR, guid TEXT UNIQUE);
INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, '', 'root________');
INSERT INTO moz_bookmarks VALUES (2, 2, NULL, 1, 0, 'menu', 'menu________');
INSERT INTO moz_bookmarks VALUES (3, 2, NULL, 1, 1, 'toolbar', 'toolbar_____');
INSERT INTO moz_bookmarks VALUES (4, 2, NULL, 1, 2, 'tags', 'tags________');
INSERT INTO moz_bookmarks VALUES (5, 2, NULL, 1, 3, 'unfiled', 'unfiled_____');
INSERT INTO moz_bookmarks VALUES (6, 2, NULL, 1, 4, 'mobile', 'mobile______');
INSERT INTO moz_places VALUES (1, 'https://www.daum.net/', 'Daum');
INSERT INTO moz_places VALUES (2, 'https://www.mozilla.org/', 'Mozilla');
INSERT INTO moz_places VALUES (3, 'place:sort=8&maxResults=10', NULL);
INSERT INTO moz_bookmarks VALUES (10, 1, 2, 2, 1, 'Mozilla', 'aaaaaaaaaaaa');
INSERT INTO moz_bookmarks VALUES (11, 1, 1, 2, 0, '다음', 'bbbbbbbbbbbb');
INSERT INTO moz_bookmarks VALUES (12, 3, NULL, 2, 2, NULL, 'cccccccccccc');
INSERT INTO moz_bookmarks VALUES (13, 2, NULL, 3, 0, '포털', 'dddddddddddd');
INSERT INTO moz_bookmarks VALUES (14, 1, 1, 13, 0, '다음 메일', 'eeeeeeeeeeee');
INSERT INTO moz_bookmarks VALUES (15, 1, 3, 3, 1, '최근 태그', 'ffffffffffff');
INSERT INTO moz_bookmarks VALUES (16, 2, NULL, 4, 0, 'tag-folder', 'gggggggggggg');
INSERT INTO moz_bookmarks VALUES (17, 1, 2, 16, 0, 'tagged', 'hhhhhhhhhhhh');
)";

TEST(ReadFirefoxPlaces, ReadsRootsAndRecentChangesFromACopyOfTheDatabase) {
    ScratchFolder profile;
    const auto places = profile / "places.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(places.c_str(), &db), SQLITE_OK);
    // WAL mode with automatic checkpoints turned off keeps the next insert in the -wal file alone,
    // so the reader must take WAL content into account.
    Execute(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    Execute(db, kPlaces);
    // Firefox is still running: this change lives only in the WAL file, and
    // the database stays open (and locked) while the import reads it.
    Execute(db,
            "INSERT INTO moz_bookmarks VALUES (18, 1, 2, 5, 0, '나중에 추가', 'iiiiiiiiiiii');");
    ASSERT_TRUE(std::filesystem::exists(profile / "places.sqlite-wal"));

    const ImportedTree tree = ReadFirefoxPlaces(places);
    ASSERT_TRUE(tree.ok()) << tree.error;
    // Menu children follow position, not id: 11 at position 0 comes before 10. The separator row
    // 12, the tags root and its folder are left out, a place: address is kept as written, and the
    // mobile root, which is empty at this point, does not appear.
    EXPECT_EQ(TreeLines(tree.items), (std::vector<std::string>{
                                         "[북마크 메뉴]",
                                         "  다음 <https://www.daum.net/>",
                                         "  Mozilla <https://www.mozilla.org/>",
                                         "[북마크 도구 모음]",
                                         "  [포털]",
                                         "    다음 메일 <https://www.daum.net/>",
                                         "  최근 태그 <place:sort=8&maxResults=10>",
                                         "[기타 북마크]",
                                         "  나중에 추가 <https://www.mozilla.org/>",
                                     }));

    // Firefox's own files are untouched by the read.
    Execute(db, "INSERT INTO moz_bookmarks VALUES (19, 1, 1, 6, 0, 'still writable', 'j');");
    sqlite3_close(db);
}

// A profile with Firefox's own columns and root rows: the roots get the names
// Firefox shows, separators and tags stay out, and a 5 070-byte address comes
// through whole.
TEST(ReadFirefoxPlaces, ReadsAProfileWrittenAsFirefoxWritesIt) {
    // EXCHANGE_FIXTURES is a macro holding the path of the folder of fixture files.
    const ImportedTree tree =
        ReadFirefoxPlaces(std::filesystem::path(EXCHANGE_FIXTURES) / "places.sqlite");
    ASSERT_TRUE(tree.ok()) << tree.error;
    std::vector<std::string> lines = TreeLines(tree.items);
    ASSERT_EQ(lines.size(), 11u);
    const std::string longLine = lines[1];
    EXPECT_TRUE(longLine.starts_with("  긴 주소 <https://ko.wikipedia.org/wiki/%EA%B8%B4"));
    // The expected length is the line's frame plus 5070 bytes of address, so any truncation shows
    // up as a different size.
    EXPECT_EQ(longLine.size(), std::string("  긴 주소 <>").size() + 5070);
    // The long line is replaced so the rest can be compared as one list.
    lines[1] = "(long)";
    // Two addresses that differ only in case, port and fragment both stay, because the reader
    // merges nothing.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[북마크 메뉴]",
                         "(long)",
                         "  최근 북마크 <place:sort=8&maxResults=10>",
                         "[북마크 도구 모음]",
                         "  네이버 <https://www.naver.com/>",
                         "  [뉴스]",
                         "    한겨레 <http://www.hani.co.kr/>",
                         "    한겨레 (다른 주소) <HTTP://WWW.HANI.CO.KR:80#top>",
                         "  북마클릿 <javascript:void(document.title)>",
                         "[기타 북마크]",
                         "  Mozilla <https://www.mozilla.org/ko/>",
                     }));
    // No row was reported as unreadable.
    EXPECT_TRUE(tree.unreadable.empty());
}

TEST(ReadFirefoxPlaces, NamesRootsByTheirRolesAndKeepsOtherNames) {
    struct Case {
        const char* guid;
        const char* stored;
        const char* shown;
    };
    // Only the fixed root guids get shown names, and only when the stored title is empty or a
    // stock name such as "menu" or "Bookmarks Toolbar". Any other title wins, and a folder with a
    // non-root guid keeps "menu" as its name.
    const Case cases[] = {
        {"menu________", "menu", "북마크 메뉴"},
        {"toolbar_____", "toolbar", "북마크 도구 모음"},
        {"unfiled_____", "unfiled", "기타 북마크"},
        {"mobile______", "mobile", "모바일 북마크"},
        {"menu________", "", "북마크 메뉴"},
        {"toolbar_____", "Bookmarks Toolbar", "북마크 도구 모음"},
        {"unfiled_____", "내 북마크", "내 북마크"},  // a name someone gave it stays
        {"abcdefghijkl", "menu", "menu"},            // a folder of the user's named "menu"
    };
    for (const Case& c : cases) {
        ScratchFolder profile;
        const auto places = profile / "places.sqlite";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(places.c_str(), &db), SQLITE_OK);
        Execute(db, R"(
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,
    parent INTEGER, position INTEGER, title LONGVARCHAR, guid TEXT UNIQUE);
INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, '', 'root________');
INSERT INTO moz_places VALUES (1, 'https://a.example/', 'A');
INSERT INTO moz_bookmarks VALUES (3, 1, 1, 2, 0, 'A', 'aaaaaaaaaaaa');)");
        // The root's title and guid are bound as parameters so the empty title goes in as text
        // too. SQLITE_STATIC is sound because the values are string literals.
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, "INSERT INTO moz_bookmarks VALUES (2, 2, NULL, 1, 0, ?, ?)", -1,
                               &insert, nullptr),
            SQLITE_OK);
        sqlite3_bind_text(insert, 1, c.stored, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, c.guid, -1, SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        // The connection is closed before the read, unlike in the WAL test.
        sqlite3_close(db);
        const ImportedTree tree = ReadFirefoxPlaces(places);
        // Only root 2, which holds bookmark 3, comes out as a top item.
        ASSERT_EQ(tree.items.size(), 1u) << c.stored;
        EXPECT_EQ(tree.items[0].name, c.shown) << c.guid << " " << c.stored;
    }
}

// Plain text, a missing file, and a real SQLite database without the places tables must each make
// ok() false.
TEST(ReadFirefoxPlaces, TellsWhenTheFileIsNoPlacesDatabase) {
    ScratchFolder profile;
    WriteBytes(profile / "places.sqlite", "not a database at all, just text");
    EXPECT_FALSE(ReadFirefoxPlaces(profile / "places.sqlite").ok());
    EXPECT_FALSE(ReadFirefoxPlaces(profile / "missing.sqlite").ok());

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((profile / "other.sqlite").c_str(), &db), SQLITE_OK);
    Execute(db, "CREATE TABLE t (x);");
    sqlite3_close(db);
    EXPECT_FALSE(ReadFirefoxPlaces(profile / "other.sqlite").ok());
}

}  // namespace
}  // namespace fav
