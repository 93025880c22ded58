// The one type for passwords and tokens: what it leaves behind when it is
// moved, grown, cleared and taken from a std::string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "service/secret_text.h"

namespace fav {
namespace {

// True when `secret`'s bytes appear inside the object itself.
template <typename T>
bool HeldInside(const T& object, std::string_view secret) {
    const auto* bytes = reinterpret_cast<const char*>(&object);
    return std::string_view(bytes, sizeof object).find(secret) != std::string_view::npos;
}

TEST(SecretText, IsNeverCopiedWithoutSayingSo) {
    static_assert(!std::is_copy_constructible_v<SecretText>);
    static_assert(!std::is_copy_assignable_v<SecretText>);
    static_assert(std::is_nothrow_move_constructible_v<SecretText>);
    const SecretText original("pw");
    const SecretText copy = original.Clone();
    EXPECT_EQ(copy, "pw");
    EXPECT_NE(copy.CStr(), original.CStr());
}

// A short password never lives inside the object, so a move leaves nothing
// behind: the source is empty and owns no buffer.
TEST(SecretText, AMoveLeavesNoShortPasswordBehind) {
    for (const char* password : {"a", "short", "fifteen chars!!", "a password longer than that"}) {
        SecretText source(password);
        EXPECT_FALSE(HeldInside(source, password));
        const char* buffer = source.CStr();
        SecretText target(std::move(source));
        EXPECT_EQ(target, password);
        EXPECT_EQ(target.CStr(), buffer) << "the buffer moves, its bytes are not copied";
        EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the point of the test
        EXPECT_STREQ(source.CStr(), "");

        SecretText assigned("old value");
        assigned = std::move(target);
        EXPECT_EQ(assigned, password);
        EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move)
    }
}

TEST(SecretText, GrowsEndsInANulAndClears) {
    SecretText text;
    EXPECT_TRUE(text.empty());
    EXPECT_STREQ(text.CStr(), "");
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        text.Append("ab").Append('c');
        expected += "abc";
    }
    EXPECT_EQ(text.View(), expected);
    EXPECT_EQ(std::strlen(text.CStr()), expected.size());
    text.Clear();
    EXPECT_TRUE(text.empty());
    EXPECT_STREQ(text.CStr(), "");
}

// A std::string handed over is wiped to its capacity: a moved-from short
// one would keep its bytes in its own buffer otherwise.
TEST(SecretText, TakingAStdStringWipesIt) {
    std::string given = "tok123";
    const char* inside = given.data();
    const SecretText taken = SecretText::Taking(given);
    EXPECT_EQ(taken, "tok123");
    EXPECT_TRUE(given.empty());
    EXPECT_EQ(std::string_view(inside, 6).find_first_not_of('\0'), std::string_view::npos);
}

}  // namespace
}  // namespace fav
