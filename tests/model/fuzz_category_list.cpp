// The category list parser on arbitrary answers. The first byte is the
// category to select; the rest is the answer.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_session.h"
#include "model/category_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fav;
    using fuzzing::Require;
    // An empty input has no byte to take the category from.
    if (size == 0)
        return 0;
    fuzzing::UseFuzzSessionKey();
    // The remainder keeps the wanted category in 0 to 15: a first byte of 37 asks for category 5.
    const std::int32_t select = data[0] % 16;
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);

    const CategoryList list = ParseCategoryList(answer, select);

    std::set<std::string> keys;
    for (const CategoryTab& tab : list.tabs) {
        Require(tab.key.starts_with("cat"), "tab keys start with cat");
        // insert reports false for a key already in the set, so a repeated tab key aborts; the set
        // then backs the selected-key check.
        Require(keys.insert(tab.key).second, "tab keys are unique");
    }
    Require(list.tabs.size() <= answer.size(), "no more tabs than the answer has bytes");
    Require(list.selectedKey.empty() || keys.contains(list.selectedKey), "the selected tab exists");
    // A list of any status but Complete must leave the selection empty, whatever tabs it kept.
    Require(list.status == CategoryListStatus::Complete || list.selectedKey.empty(),
            "only a complete list selects");
    Require(list.status != CategoryListStatus::NoList || list.tabs.empty(), "no list, no tabs");
    Require(list.undecipherableNames <= static_cast<int>(list.tabs.size()),
            "a failure per tab at most");
    return 0;
}
