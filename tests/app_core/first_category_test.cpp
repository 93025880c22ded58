/*
 * Tests how the remembered first category is stored as text for one service and user id.
 * DecodeFirstCategory gives the category back only when both the service and the id match exactly
 * and a category line parses as a positive index that fits. The second test uses the file helpers
 * in a temporary folder. There an empty string from SaveFirstCategory means the save worked, and
 * any other string is an error message.
 */
#include "app_core/first_category.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fav {
namespace {

// Service address used by every encode and decode here; the "another service" case differs only in
// this string.
constexpr char kService[] = "https://fav.example.kr/";

// Only a guess the next login checks against the category list, so what
// the file cannot vouch for is no guess at all.
TEST(FirstCategory, KeptOnlyForTheSameIdAtTheSameService) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int32_t> category;  // for "alice" at kService
    };
    // A valid encoding with category 7, used as the base that other cases append lines to.
    const std::string alice = EncodeFirstCategory(kService, "alice", 7);
    const std::vector<Case> cases = {
        {"as written", alice, 7},
        {"another id", EncodeFirstCategory(kService, "bob", 7), std::nullopt},
        {"an id it starts", EncodeFirstCategory(kService, "alice2", 7), std::nullopt},
        {"another service", EncodeFirstCategory("https://other.kr/", "alice", 7), std::nullopt},
        {"nothing", "", std::nullopt},
        {"no category", "service=https://fav.example.kr/\nuser=alice\n", std::nullopt},
        {"a category that is no index", alice + "category=seven\n", std::nullopt},
        {"a category of 0", alice + "category=0\n", std::nullopt},
        {"a negative category", alice + "category=-3\n", std::nullopt},
        {"too large", alice + "category=99999999999\n", std::nullopt},
        {"the last line wins", alice + "category=12\n", 12},
        {"lines edited by hand", " user= alice \r\nservice=https://fav.example.kr/\ncategory=8", 8},
    };
    // Each text is decoded for "alice" at kService, and the case name is streamed so a failure
    // says which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFirstCategory(c.text, kService, "alice"), c.category) << c.name;
}

TEST(FirstCategory, SavedFileReadsBackAndWhatNoLineHoldsIsNotKept) {
    // The folder name takes the gtest random seed, so runs with different seeds do not share a
    // file.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("first_category_test_" +
                         std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const auto file = folder / std::string(kFirstCategoryFileName);
    // With no file written yet, loading gives no category.
    EXPECT_EQ(LoadFirstCategory(file, kService, "alice"), std::nullopt);
    EXPECT_EQ(SaveFirstCategory(file, kService, "alice", 7), "");
    EXPECT_EQ(LoadFirstCategory(file, kService, "alice"), 7);
    // The file holds a single id, so saving for bob replaces alice's entry and alice then reads
    // nothing back.
    EXPECT_EQ(SaveFirstCategory(file, kService, "bob", 9), "");
    EXPECT_EQ(LoadFirstCategory(file, kService, "alice"), std::nullopt);
    EXPECT_EQ(LoadFirstCategory(file, kService, "bob"), 9);
    // An id a line cannot give back as it was: the kept one stays.
    for (const char* id : {"bob\nuser=alice", " bob", "bob\t", ""})
        EXPECT_NE(SaveFirstCategory(file, kService, id, 3), "") << id;
    // Category 0 is refused on save, as it is on decode.
    EXPECT_NE(SaveFirstCategory(file, kService, "bob", 0), "");
    // After all the refused saves, bob's 9 still reads back, so a failed save leaves the kept file
    // unchanged.
    EXPECT_EQ(LoadFirstCategory(file, kService, "bob"), 9);
    // A save into a folder that does not exist returns an error instead of creating the folder.
    EXPECT_NE(SaveFirstCategory(folder / "missing" / "category.ini", kService, "bob", 9), "");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fav
