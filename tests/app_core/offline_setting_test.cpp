// The offline copy's switch in its side file, and the pace of the checks
// for a service that comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app_core/offline_probe.h"
#include "app_core/offline_setting.h"

namespace fav {
namespace {

// The default is to store: empty text, unreadable bytes and other keys all give true. The last
// line that reads store=0 or store=1 wins, and store=maybe is skipped.
TEST(OfflineStore, DecodesTheLastWellFormedLine) {
    const struct {
        const char* text;
        bool store;
    } cases[] = {
        {"", true},
        {"store=0\n", false},
        {"store=1\n", true},
        {"  store=0 \r\n", false},
        {"store=0\nstore=1\n", true},
        {"store=1\nstore=0", false},
        {"store=0\nstore=maybe\n", false},
        {"lock=0\n", true},
        {"\xff\xfe garbage", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeOfflineStore(c.text), c.store) << c.text;
    EXPECT_FALSE(DecodeOfflineStore(EncodeOfflineStore(false)));
    EXPECT_TRUE(DecodeOfflineStore(EncodeOfflineStore(true)));
}

TEST(OfflineStore, SavedChoiceIsReadBackAndAMissingFileKeepsTheCopy) {
    // The file name carries the process id, so separate runs do not share it.
    const auto file = std::filesystem::temp_directory_path() /
                      ("offline-setting-" + std::to_string(::getpid()) + ".ini");
    // With no file written yet, the offline copy is kept.
    EXPECT_TRUE(LoadOfflineStore(file));
    ASSERT_EQ(SaveOfflineStore(file, false), "");
    EXPECT_FALSE(LoadOfflineStore(file));
    ASSERT_EQ(SaveOfflineStore(file, true), "");
    EXPECT_TRUE(LoadOfflineStore(file));
    std::filesystem::remove(file);
}

// ProbeWait starts at kFirstProbeWait and doubles at attempt 1. It never shrinks from one attempt
// to the next and never exceeds kLongestProbeWait, even at attempt 1,000,000.
TEST(OfflineProbe, WaitsGrowToABound) {
    EXPECT_EQ(ProbeWait(0), kFirstProbeWait);
    EXPECT_EQ(ProbeWait(1), 2 * kFirstProbeWait);
    for (int attempt = 0; attempt < 100; ++attempt) {
        EXPECT_LE(ProbeWait(attempt), kLongestProbeWait) << attempt;
        EXPECT_LE(ProbeWait(attempt), ProbeWait(attempt + 1)) << attempt;
    }
    EXPECT_EQ(ProbeWait(1'000'000), kLongestProbeWait);
}

// Empty text and ERROR are not an answer; a version-like text is.
TEST(OfflineProbe, OnlyARealAnswerCounts) {
    EXPECT_FALSE(ServiceAnswered(""));
    EXPECT_FALSE(ServiceAnswered("ERROR"));
    EXPECT_TRUE(ServiceAnswered("1.0.0"));
}

}  // namespace
}  // namespace fav
