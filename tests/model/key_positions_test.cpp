#include "model/key_positions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fav {
namespace {

// An owner's sequence of keys with its index, checked after every change
// against a plain search of the sequence.
class IndexedKeys {
    auto KeyAt() const {
        return [this](std::size_t position) -> std::string_view { return keys_[position]; };
    }

public:
    // `hashOf` stands in for KeyHash, so tests can make keys collide.
    explicit IndexedKeys(std::uint64_t (*hashOf)(std::string_view)) : hashOf_(hashOf) {}

    bool Insert(const std::string& key) {
        const bool inserted = index_.Insert(key, hashOf_(key), keys_.size(), KeyAt()).second;
        if (inserted)
            keys_.push_back(key);
        return inserted;
    }
    void EraseAt(std::size_t position) {
        index_.EraseShifting(position, hashOf_(keys_[position]));
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(position));
    }
    std::size_t Find(const std::string& key) const {
        return index_.Find(key, hashOf_(key), KeyAt());
    }
    void ExpectConsistent(const std::vector<std::string>& absent) const {
        ASSERT_EQ(index_.size(), keys_.size());
        for (std::size_t i = 0; i < keys_.size(); ++i)
            ASSERT_EQ(Find(keys_[i]), i) << keys_[i];
        for (const std::string& key : absent)
            ASSERT_EQ(Find(key), KeyPositions::npos) << key;
    }
    std::size_t size() const { return keys_.size(); }
    const std::string& at(std::size_t position) const { return keys_[position]; }
    KeyPositions& index() { return index_; }

private:
    std::uint64_t (*hashOf_)(std::string_view);
    std::vector<std::string> keys_;
    KeyPositions index_;
};

std::uint64_t RealHash(std::string_view key) {
    return KeyHash(key);
}
// Every key in one of four hashes: long probe runs, equal checks with
// different keys, and erasures in the middle of a run.
std::uint64_t FourHashes(std::string_view key) {
    return key.empty() ? 0 : static_cast<std::uint64_t>(key.back() % 4);
}

class KeyPositionsTest : public ::testing::TestWithParam<std::uint64_t (*)(std::string_view)> {};

TEST_P(KeyPositionsTest, FindsEveryKeyThroughGrowthRepeatsAndErasures) {
    IndexedKeys keys(GetParam());
    const int count = GetParam() == &FourHashes ? 300 : 5000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(keys.Insert("site" + std::to_string(i)));
    // A key filed already keeps its first position.
    EXPECT_FALSE(keys.Insert("site7"));
    EXPECT_FALSE(keys.Insert("site0"));
    keys.ExpectConsistent(
        {"site", "site-1", std::to_string(count), "site" + std::to_string(count)});

    // Erasures at the front, the back and at random, each checked whole.
    std::mt19937 random(7);
    std::vector<std::string> erased;
    for (int round = 0; round < 60 && keys.size() > 0; ++round) {
        std::size_t position = round == 0   ? 0
                               : round == 1 ? keys.size() - 1
                                            : random() % keys.size();
        erased.push_back(keys.at(position));
        keys.EraseAt(position);
        if (round % 10 == 0)
            keys.ExpectConsistent(erased);
    }
    keys.ExpectConsistent(erased);
    // An erased key may be filed again, at the end.
    ASSERT_TRUE(keys.Insert(erased.front()));
    EXPECT_EQ(keys.Find(erased.front()), keys.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Hashes, KeyPositionsTest, ::testing::Values(&RealHash, &FourHashes),
                         [](const auto& test) {
                             return std::string(test.param == &RealHash ? "Real" : "Colliding");
                         });

TEST(KeyPositionsTest, ReserveKeepsWhatIsFiledAndAnEmptyIndexFindsNothing) {
    IndexedKeys keys(&RealHash);
    EXPECT_EQ(keys.Find("root"), KeyPositions::npos);
    keys.index().EraseShifting(0, KeyHash("root"));  // nothing filed: no effect
    for (const char* key : {"root", "folder1", "site1"})
        keys.Insert(key);
    keys.index().Reserve(100000);
    keys.ExpectConsistent({"folder2"});
}

}  // namespace
}  // namespace fav
