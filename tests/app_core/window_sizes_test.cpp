// The resizable dialogs' sizes beside favorite.ini.
#include "app_core/window_sizes.h"

#include <gtest/gtest.h>

namespace fav {
namespace {

TEST(WindowSizes, EachWindowHasItsLine) {
    const std::string text = "duplicates=600,420\r\nsearch = 800, 500\nsearch=0,10\n";
    EXPECT_EQ(DecodeWindowSize(text, "search"), (WindowSize{800, 500}));
    EXPECT_EQ(DecodeWindowSize(text, "duplicates"), (WindowSize{600, 420}));
    EXPECT_EQ(DecodeWindowSize(text, "other"), std::nullopt);
    for (const char* broken : {"search=800", "search=a,b", "search=800,500x", "search=-1,5",
                               "search=1000000,5", "searchx=1,1", ""})
        EXPECT_EQ(DecodeWindowSize(broken, "search"), std::nullopt) << broken;

    // A new size replaces the window's line and keeps the others.
    const std::string saved = EncodeWindowSize(text, "search", {900, 700});
    EXPECT_EQ(DecodeWindowSize(saved, "search"), (WindowSize{900, 700}));
    EXPECT_EQ(DecodeWindowSize(saved, "duplicates"), (WindowSize{600, 420}));
    EXPECT_EQ(saved.find("800"), std::string::npos) << saved;
}

// A window's choice beside the sizes: its own line, the last well-formed one
// winning, the size lines of the same window's name left alone.
TEST(WindowSizes, AChoiceKeepsItsLineBesideTheSizes) {
    const std::string text = "search=800,500\nsearch.all = 1\nsearch.all=yes\n";
    EXPECT_EQ(DecodeWindowChoice(text, "search.all"), true);
    EXPECT_EQ(DecodeWindowChoice(text, "search"), std::nullopt);
    for (const char* broken : {"search.all=", "search.all=2", "search.allx=1", ""})
        EXPECT_EQ(DecodeWindowChoice(broken, "search.all"), std::nullopt) << broken;
    const std::string saved = EncodeWindowChoice(text, "search.all", false);
    EXPECT_EQ(DecodeWindowChoice(saved, "search.all"), false);
    EXPECT_EQ(DecodeWindowSize(saved, "search"), (WindowSize{800, 500}));
    // A size saved afterwards keeps the choice.
    EXPECT_EQ(DecodeWindowChoice(EncodeWindowSize(saved, "search", {900, 600}), "search.all"),
              false);
}

}  // namespace
}  // namespace fav
