/*
 * Maps a service answer to the stale-list refusal it reports, and gives the Korean words shown to
 * the user for each kind.
 */
#include "model/stale_refusal.h"

#include <array>
#include <utility>

#include "service/operations.h"

namespace fav {

StaleRefusal StaleRefusalOf(std::string_view answer) {
    // The service's words, with or without what it adds after them.
    static constexpr std::array<std::pair<std::string_view, StaleRefusal>, 6> kWords{{
        {kAnswerChangedElsewhere, StaleRefusal::ChangedElsewhere},
        {"ERROR no such item", StaleRefusal::ItemGone},
        {"ERROR no such site", StaleRefusal::ItemGone},
        {"ERROR no such folder", StaleRefusal::FolderGone},
        {"ERROR no such target", StaleRefusal::TargetGone},
        {"ERROR no such category", StaleRefusal::CategoryGone},
    }};
    // The words must be followed by the end, a newline, a space or a colon. So "ERROR no such
    // site: 12" matches ItemGone, but "ERROR no such sites" matches nothing.
    for (const auto& [words, refusal] : kWords) {
        if (answer.starts_with(words) &&
            (answer.size() == words.size() || answer[words.size()] == '\n' ||
             answer[words.size()] == ' ' || answer[words.size()] == ':'))
            return refusal;
    }
    // Any other answer, other errors included, maps to None.
    return StaleRefusal::None;
}

std::string_view StaleRefusalWords(StaleRefusal refusal) {
    switch (refusal) {
        case StaleRefusal::None:
            return {};
        case StaleRefusal::ChangedElsewhere:
            return "다른 PC에서 먼저 바뀌었습니다. 바뀐 내용을 다시 불러왔으니 확인한 뒤 다시 "
                   "해 주세요.";
        case StaleRefusal::ItemGone:
            return "다른 PC에서 이 항목을 삭제했습니다. 목록을 다시 불러왔습니다.";
        case StaleRefusal::FolderGone:
            return "다른 PC에서 이 폴더를 삭제했습니다. 목록을 다시 불러왔습니다.";
        case StaleRefusal::TargetGone:
            return "옮기려는 곳의 폴더를 다른 PC에서 삭제했습니다. 목록을 다시 불러왔습니다.";
        case StaleRefusal::CategoryGone:
            return "다른 PC에서 이 카테고리를 삭제했습니다. 카테고리 목록을 다시 불러왔습니다.";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return {};
}

}  // namespace fav
