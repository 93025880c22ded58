/*
 * Merges a site edit with a change made elsewhere one text at a time, keeping the user's typing
 * and taking the service's text where the user typed nothing, and lists which texts clashed or
 * were taken over.
 */
#include "model/site_merge.h"

#include <array>
#include <utility>

namespace fav {

SiteEditMerge MergeSiteEdit(const SiteEditTexts& seen, const SiteEditTexts& typed,
                            const SiteEditTexts& current) {
    using Field = std::string SiteEditTexts::*;
    // Member pointers let one loop treat all five texts alike; each label is the word shown to the
    // user for that text.
    static constexpr std::array<std::pair<Field, const char*>, 5> kFields{{
        {&SiteEditTexts::name, "설명"},
        {&SiteEditTexts::url, "주소"},
        {&SiteEditTexts::keyword, "키워드"},
        {&SiteEditTexts::loginId, "아이디"},
        {&SiteEditTexts::loginPwd, "비밀번호"},
    }};
    SiteEditMerge merge;
    for (const auto& [field, label] : kFields) {
        const bool userChanged = typed.*field != seen.*field;
        const bool elsewhere = current.*field != seen.*field;
        merge.texts.*field = userChanged ? typed.*field : current.*field;
        // A clash needs both sides changed to different texts: seen "a", typed "b", current "c"
        // keeps "b" and lists the label. Both typing the same new text lands in neither list.
        if (userChanged && elsewhere && typed.*field != current.*field)
            merge.bothChanged.emplace_back(label);
        else if (!userChanged && elsewhere)
            merge.takenOver.emplace_back(label);
    }
    return merge;
}

}  // namespace fav
