/*
 * Tests the lock-logout switch as text and as a file. DecodeLockLogout follows the last line that
 * reads lock=0 or lock=1 after blanks and a trailing \r are trimmed. Unreadable values, commented
 * lines and other keys change nothing, and empty text is off. SaveLockLogout returns an empty
 * string on success, and LoadLockLogout reads a missing file as off.
 */
#include "app_core/lock_logout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fav {
namespace {

TEST(LockLogout, DecodesWhatAHandOrAnOlderCopyMayLeave) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"lock=1\n", true},
        {"lock=0\n", false},
        {"  lock= 1 \r\n", true},
        {"lock=1\nlock=0\n", false},
        {"lock=0\nlock=1", true},
        {"lock=yes\n", false},
        {"lock=1\nlock=2\n", true},  // a line it cannot read changes nothing
        {"# lock=1\n", false},
        {"browser=firefox\nlock=1\n", true},
    };
    for (const auto& [text, on] : cases)
        EXPECT_EQ(DecodeLockLogout(text), on) << '"' << text << '"';
    EXPECT_TRUE(DecodeLockLogout(EncodeLockLogout(true)));
    EXPECT_FALSE(DecodeLockLogout(EncodeLockLogout(false)));
}

TEST(LockLogout, SavedFileReadsBackAndAMissingOneIsOff) {
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("lock_logout_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const auto file = folder / std::string(kLockLogoutFileName);
    EXPECT_FALSE(LoadLockLogout(file));
    EXPECT_EQ(SaveLockLogout(file, true), "");
    EXPECT_TRUE(LoadLockLogout(file));
    EXPECT_EQ(SaveLockLogout(file, false), "");
    EXPECT_FALSE(LoadLockLogout(file));
    // A folder that does not exist gives an error message instead of being created.
    EXPECT_NE(SaveLockLogout(folder / "missing" / "logout.ini", true), "");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fav
