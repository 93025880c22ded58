/*
 * Tests the side-file reader. SideFileValues returns, in file order, the value of every line whose
 * key matches exactly. ReadSideFile gives the first 4096 bytes of a file, or nothing when the file
 * is missing. SideFileLine writes a line that SideFileValues reads back.
 */
#include "app_core/side_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fav {
namespace {

using Values = std::vector<std::string_view>;

// Blanks before the key, after the sign and at the line end, CR included, are dropped. A blank
// before the sign or a longer key gives no match. A value may be empty or contain '=', and a line
// starting with # gives nothing.
TEST(SideFile, ReadsTheValuesOfItsKeyAsAHandOrAnOlderCopyMayLeaveThem) {
    const struct {
        const char* name;
        std::string_view text;
        Values values;
    } cases[] = {
        {"nothing", "", {}},
        {"one line", "browser=firefox\n", {"firefox"}},
        {"no line end", "browser=firefox", {"firefox"}},
        {"CRLF and blanks", " \tbrowser= firefox \t\r\n", {"firefox"}},
        {"in order", "browser=a\nbrowser=b\n", {"a", "b"}},
        {"other keys", "service=x\nbrowser=a\nlock=1\n", {"a"}},
        {"a longer key", "browsers=a\nbrowser2=b\n", {}},
        {"blank before the sign", "browser =a\n", {}},
        {"an empty value", "browser=\n", {""}},
        {"a sign in the value", "browser=http://h/?a=b\n", {"http://h/?a=b"}},
        {"a comment", "# browser=a\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SideFileValues(c.text, "browser"), c.values) << c.name;
    EXPECT_EQ(SideFileValues(SideFileLine("lock", "1"), "lock"), Values{"1"});
}

// The random seed in the folder name keeps separate test runs apart. The ten thousand x bytes
// after the first line push the file past 4096 bytes, yet the lock line inside the cut text is
// still found.
TEST(SideFile, ReadsAtMostItsFirstFourKilobytesAndNothingOfAMissingFile) {
    const auto folder =
        std::filesystem::path(::testing::TempDir()) /
        ("side_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(ReadSideFile(folder / "missing.ini").has_value());

    const auto file = folder / "long.ini";
    std::ofstream(file, std::ios::binary) << "lock=1\n" << std::string(10000, 'x');
    const auto text = ReadSideFile(file);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), 4096u);
    EXPECT_EQ(SideFileValues(*text, "lock"), Values{"1"});
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fav
