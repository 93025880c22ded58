#include "exchange/firefox_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "exchange_test_support.h"

namespace fav {
namespace {

using testing::ScratchFolder;
using testing::TreeLines;
using testing::WriteBytes;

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
    Execute(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    Execute(db, kPlaces);
    // Firefox is still running: this change lives only in the WAL file, and
    // the database stays open (and locked) while the import reads it.
    Execute(db,
            "INSERT INTO moz_bookmarks VALUES (18, 1, 2, 5, 0, '나중에 추가', 'iiiiiiiiiiii');");
    ASSERT_TRUE(std::filesystem::exists(profile / "places.sqlite-wal"));

    const ImportedTree tree = ReadFirefoxPlaces(places);
    ASSERT_TRUE(tree.ok()) << tree.error;
    EXPECT_EQ(TreeLines(tree.items), (std::vector<std::string>{
                                         "[menu]",
                                         "  다음 <https://www.daum.net/>",
                                         "  Mozilla <https://www.mozilla.org/>",
                                         "[toolbar]",
                                         "  [포털]",
                                         "    다음 메일 <https://www.daum.net/>",
                                         "  최근 태그 <place:sort=8&maxResults=10>",
                                         "[unfiled]",
                                         "  나중에 추가 <https://www.mozilla.org/>",
                                     }));

    // Firefox's own files are untouched by the read.
    Execute(db, "INSERT INTO moz_bookmarks VALUES (19, 1, 1, 6, 0, 'still writable', 'j');");
    sqlite3_close(db);
}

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
