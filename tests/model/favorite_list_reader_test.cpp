#include "model/favorite_list_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "list_texts.h"
#include "service/cipher.h"
#include "tree_lines.h"

namespace fav {
namespace {

using testing::ForeignCipherText;
using testing::kFixedSessionKey;
using testing::Sealed;
using testing::TreeLines;

// Everything a list holds, in order: frame, tree, records and counts.
std::vector<std::string> Described(const FavoriteList& list) {
    std::vector<std::string> lines{list.framed ? "framed" : "not framed"};
    for (const std::string& line : TreeLines(list.tree))
        lines.push_back(line);
    if (list.sites) {
        for (const auto& s : *list.sites) {
            lines.push_back("site" + std::to_string(s->idx) + " in " +
                            std::to_string(s->folder_idx) + ": " + s->sitename + "|" + s->url +
                            "|" + s->keyword + "|" + s->loginid + "|" + s->loginpwd);
        }
    } else {
        lines.push_back("no records");
    }
    lines.push_back("skipped " + std::to_string(list.skippedLines) + ", dropped " +
                    std::to_string(list.droppedFolders) + ", repeated " +
                    std::to_string(list.repeatedSites) + ", undecipherable " +
                    std::to_string(list.undecipherableTexts));
    return lines;
}

// A list long enough for many runs of a few hundred bytes: nested folders,
// sites with and without logins, a repeated site index and a repeated node
// key far from their first lines, a folder listed before its parent, a
// damaged text and noise lines, so that placing runs in any other order than
// the list's would show.
std::string LongAnswer(const std::string& damaged) {
    std::string answer = "START\n";
    answer += Sealed("FOLDER,900,901,{too early},Y\n");
    for (int f = 1; f <= 30; ++f) {
        const std::string n = std::to_string(f);
        const std::string parent = f <= 3 ? "0" : std::to_string(f / 2);
        answer += "FOLDER," + n + "," + parent + "," + EncryptText("폴더 " + n) +
                  (f % 2 == 0 ? ",Y\n" : ",N\n");
        for (int s = 0; s < 8; ++s) {
            const std::string i = std::to_string(f * 100 + s);
            const bool login = s % 3 == 0;
            answer += "SITE," + i + "," + n + "," +
                      (f == 17 && s == 5 ? damaged : EncryptText("사이트 " + i)) + "," +
                      EncryptText("https://s" + i + ".kr/") + "," +
                      (s % 2 == 0 ? EncryptText("키워드") : "") + "," +
                      (login ? EncryptText("id" + i) : "") + "," +
                      (login ? EncryptText("pw " + i) : "") + "\n";
        }
        if (f == 20)
            answer +=
                Sealed("SITE,105,0,{repeat},{u},,,\nSITE,0106,3,{same node},{u},,,\nnoise\n\n");
    }
    answer += Sealed("FOLDER,901,0,{late parent},Y\nSITE,5000,900,{orphan},{u},,,\n");
    return answer + "END";
}

struct Reading {
    const char* name;
    std::size_t runBytes;
    unsigned threads;
    std::size_t pieceBytes;  // 0: the answer in one piece
};

// Single-threaded in one run is the reference; the rest cut the answer into
// runs read on several threads and feed it in pieces of every size.
const Reading kReadings[] = {
    {"many short runs on two threads", 200, 2, 0},
    {"many short runs on three threads", 97, 3, 0},
    {"one-byte pieces, short runs", 150, 2, 1},
    {"odd pieces, runs shorter than a line", 10, 2, 37},
    {"pieces larger than a run", 300, 2, 1000},
    {"one thread, many runs", 120, 1, 64},
};

FavoriteList Read(const std::string& answer, bool foldersOnly, const Reading& reading) {
    FavoriteListReader reader(foldersOnly, std::string(kFixedSessionKey),
                              {reading.runBytes, reading.threads});
    if (reading.pieceBytes == 0) {
        reader.Feed(answer);
    } else {
        for (std::size_t at = 0; at < answer.size(); at += reading.pieceBytes)
            reader.Feed(std::string_view(answer).substr(at, reading.pieceBytes));
    }
    return reader.Finish();
}

class FavoriteListReaderTest : public testing::FixedSessionKey {};

TEST_F(FavoriteListReaderTest, RunsOnSeveralThreadsGiveTheSingleReading) {
    const std::string good = LongAnswer(EncryptText("사이트 1705"));
    const std::string tampered = LongAnswer(ForeignCipherText("사이트 1705"));
    const std::string withoutEnd = good.substr(0, good.size() - 3);
    std::string crlf;
    for (const char c : good) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const struct {
        const char* name;
        std::string answer;
        bool framed;
    } answers[] = {
        {"a good answer", good, true},
        {"a text of one run tampered with", tampered, true},
        {"cut off before END", withoutEnd, false},
        {"cut off in the middle of a line", good.substr(0, good.size() / 2), false},
        {"a line feed after END", good + "\n", false},
        {"carriage returns and line feeds", crlf, false},
        {"not a list", "ERROR", false},
        {"empty", "", false},
        {"an empty list", "START\nEND", true},
    };
    for (const bool foldersOnly : {false, true}) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(a.name) + (foldersOnly ? ", folders only" : ""));
            const std::vector<std::string> single =
                Described(Read(a.answer, foldersOnly, {"single", a.answer.size() + 1, 1, 0}));
            EXPECT_EQ(single.front(), a.framed ? "framed" : "not framed");
            for (const Reading& reading : kReadings) {
                SCOPED_TRACE(reading.name);
                EXPECT_EQ(Described(Read(a.answer, foldersOnly, reading)), single);
            }
        }
    }
}

TEST_F(FavoriteListReaderTest, TheSingleReadingIsTheListItself) {
    // What the comparisons above rest on, checked against known values.
    const FavoriteList good =
        Read(LongAnswer(EncryptText("사이트 1705")), false, {"single", 1 << 20, 1, 0});
    ASSERT_TRUE(good.framed);
    ASSERT_NE(good.sites, nullptr);
    EXPECT_EQ(good.sites->Count(), 30 * 8 + 2);  // "0106" is a record of its own
    EXPECT_EQ(good.sites->item("site105")->sitename, "사이트 105");
    EXPECT_EQ(good.sites->item("site1705")->sitename, "사이트 1705");
    EXPECT_EQ(good.tree.Find("site5000")->parentKey, "root");
    EXPECT_EQ(good.tree.Find("fld900"), nullptr);
    EXPECT_EQ(good.tree.Find("fld17")->parentKey, "fld8");
    EXPECT_EQ(good.undecipherableTexts, 0);
    EXPECT_EQ(good.repeatedSites, 2);
    EXPECT_EQ(good.droppedFolders, 1);
    EXPECT_EQ(good.skippedLines, 2);

    const FavoriteList tampered =
        Read(LongAnswer(ForeignCipherText("사이트 1705")), false, {"many", 100, 2, 0});
    EXPECT_EQ(tampered.undecipherableTexts, 1);
    EXPECT_EQ(tampered.sites->item("site1705")->sitename, "");
    EXPECT_EQ(tampered.sites->item("site1705")->url, "https://s1705.kr/");
}

// The threads of this process, as the kernel lists them.
std::size_t ThreadsNow() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST_F(FavoriteListReaderTest, AReaderLeftUnfinishedStopsItsThreads) {
    // As when the user abandons the request in the middle of the list. A
    // destructor that waited for work that never comes ends the test by its
    // time limit instead.
    const std::string answer = LongAnswer(EncryptText("x"));
    const std::size_t before = ThreadsNow();
    for (const std::size_t cut : {answer.size() / 5, answer.size() / 2, answer.size()}) {
        {
            FavoriteListReader reader(false, std::string(kFixedSessionKey), {64, 2});
            reader.Feed(std::string_view(answer).substr(0, cut));
            // Whole runs are queued: both workers are at it.
            EXPECT_EQ(ThreadsNow(), before + 2) << "cut at " << cut;
        }
        // Joined by the destructor; the kernel forgets a joined thread a
        // moment after the join has returned. A thread left running keeps
        // this loop going until the time limit.
        while (ThreadsNow() != before)
            std::this_thread::yield();
    }
}

// A broken or hostile service's list is bounded in items and in the length
// of one line, so no list it sends costs more than a bounded amount of
// memory; past either bound nothing of the list is kept.
TEST_F(FavoriteListReaderTest, AListPastItsBoundsIsRefusedWhole) {
    auto lines = [](int count, std::size_t padding) {
        std::string answer = "START\n";
        for (int i = 1; i <= count; ++i)
            answer += "SITE," + std::to_string(i) + ",0,,,,," + std::string(padding, 'x') + "\n";
        return answer + "END";
    };
    struct Case {
        const char* name;
        std::string answer;
        bool refused;
    };
    // Lines of "SITE,n,0,,,,," and padding: "SITE,1,0,,,,," is 13 bytes.
    const std::vector<Case> cases = {
        {"as many items as allowed", lines(10, 0), false},
        {"one item more", lines(11, 0), true},
        {"a line as long as allowed", lines(1, 100 - 13), false},
        {"a line one byte longer", lines(1, 101 - 13), true},
        {"an unended line too long", "START\n" + std::string(101, 'x'), true},
        {"no frame, however long", std::string(1000, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.answer.size()}) {
            FavoriteListReader reader(
                false, std::string(kFixedSessionKey),
                {.runBytes = 32, .threads = 2, .maxItems = 10, .maxLineBytes = 100});
            bool fed = true;
            for (std::size_t at = 0; at < c.answer.size() && fed; at += piece)
                fed = reader.Feed(std::string_view(c.answer).substr(at, piece));
            EXPECT_EQ(!fed, c.refused) << "pieces of " << piece;
            const FavoriteList list = reader.Finish();
            EXPECT_EQ(list.tooLarge, c.refused);
            if (c.refused) {
                EXPECT_FALSE(list.framed);
                EXPECT_FALSE(list.sites);
                EXPECT_EQ(list.tree.size(), 1u);
            }
        }
    }
}

// Every item costs the client far more than a short line's bytes, so a list
// may hold only as many items as its bytes pay for, counted as its lines
// arrive: here 100 bytes an item against 2 an answer byte and 300 to spare.
// Lines of 16 bytes pay for 4 items; lines of 50 pay for themselves.
TEST_F(FavoriteListReaderTest, AListOfShortLinesHoldsOnlyWhatItsBytesPayFor) {
    auto lines = [](int count, std::size_t length, int first = 1) {
        std::string text;
        for (int i = first; i < first + count; ++i) {
            std::string line = "SITE," + std::to_string(i) + ",0,,,,,";
            line.resize(length - 1, 'x');
            text += line + "\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string items;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"short lines, as many as they pay for", lines(4, 16), false},
        {"short lines, one more", lines(5, 16), true},
        {"long lines pay for themselves", lines(40, 50), false},
        {"long lines leave room for a few short ones", lines(10, 50) + lines(4, 16, 11), false},
        {"and for no more", lines(10, 50) + lines(5, 16, 11), true},
        {"a short start is not paid for by what follows", lines(5, 16) + lines(40, 50, 6), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = "START\n" + c.items + "END";
        for (const std::size_t piece : {std::size_t{1}, std::size_t{23}, answer.size()}) {
            FavoriteListReader reader(false, std::string(kFixedSessionKey),
                                      {.runBytes = 32,
                                       .threads = 2,
                                       .bytesPerItem = 100,
                                       .bytesPerAnswerByte = 2,
                                       .spareBytes = 300});
            bool fed = true;
            for (std::size_t at = 0; at < answer.size() && fed; at += piece)
                fed = reader.Feed(std::string_view(answer).substr(at, piece));
            EXPECT_EQ(!fed, c.refused) << "pieces of " << piece;
            const FavoriteList list = reader.Finish();
            EXPECT_EQ(list.tooLarge, c.refused);
            EXPECT_EQ(list.framed, !c.refused);
            if (!c.refused) {
                const auto count =
                    static_cast<std::int32_t>(std::count(c.items.begin(), c.items.end(), '\n'));
                ASSERT_TRUE(list.sites);
                EXPECT_EQ(list.sites->Count(), count);
            }
        }
    }
}

// The client's own bound, against the lists it must keep taking and those it
// must not: the items a list of lines of one length may hold, each line
// counted with its line feed.
TEST(ListCostTest, RealListsLoadAndNearlyEmptyOnesStopEarly) {
    struct Case {
        const char* name;
        std::size_t lineBytes;
        std::size_t atLeast;  // items a list of such lines may hold
        std::size_t atMost;
    };
    const Case cases[] = {
        // A name and an address as people write them reach the item bound.
        {"everyday lines of 120 bytes", 120, kMaxListItems, SIZE_MAX},
        {"the test's typical lines (a Korean name, a 30-character address)", 122, kMaxListItems,
         SIZE_MAX},
        // The shortest real line: a cipher text for a one-letter name and one
        // for a one-letter address.
        {"the shortest real lines", 70, 100'000, 200'000},
        {"minimal lines with five-digit keys", 19, 50'000, 70'000},
        {"empty lines", 1, 50'000, 60'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The largest count whose bytes pay for it, found by halving.
        std::size_t low = 0;
        std::size_t high = kMaxListItems + 1;
        while (low < high) {
            const std::size_t mid = (low + high + 1) / 2;
            if (mid <= ListItemsPaidFor(mid * c.lineBytes))
                low = mid;
            else
                high = mid - 1;
        }
        const std::size_t items = low;
        EXPECT_GE(items, c.atLeast);
        EXPECT_LE(items, c.atMost);
        // What such a list costs the client, at the measured cost per item
        // and its texts once more, stays within a few times its size.
        const std::size_t held = std::min(items, kMaxListItems);
        EXPECT_LE(held * kListItemCostBytes + held * c.lineBytes,
                  6 * held * c.lineBytes + kListCostSpareBytes);
    }
}

// The reported answer: twelve million minimal lines, well within the
// transport's size bound. The reader gives up as soon as the bound is
// passed, without the rest of the answer.
TEST_F(FavoriteListReaderTest, MillionsOfLinesStopAtTheBound) {
    FavoriteListReader reader(false, std::string(kFixedSessionKey));
    ASSERT_TRUE(reader.Feed("START\n"));
    std::string piece;
    std::size_t fedLines = 0;
    bool fed = true;
    while (fed && fedLines < 12'000'000) {
        piece.clear();
        for (int i = 0; i < 1000; ++i)
            piece += "SITE," + std::to_string(++fedLines) + ",0,,,,,\n";
        fed = reader.Feed(piece);
    }
    EXPECT_FALSE(fed);
    EXPECT_LE(fedLines, kMaxListItems + 1000);
    const FavoriteList list = reader.Finish();
    EXPECT_TRUE(list.tooLarge);
    EXPECT_FALSE(list.framed);
}

}  // namespace
}  // namespace fav
