/*
 * Checks a typed name against its siblings' names and words the refusal shown when it clashes.
 * Both sides are trimmed of blanks and case is kept, so " Mail" clashes with "Mail " but not with
 * "mail".
 */
#include "model/sibling_names.h"

#include "service/code_page.h"

namespace fav {

bool NameTakenBySibling(std::string_view name, const std::vector<std::string>& siblings) {
    const std::string_view wanted = TrimBlanks(name);
    for (const std::string& sibling : siblings) {
        if (TrimBlanks(sibling) == wanted)
            return true;
    }
    return false;
}

std::string TakenNameMessage(SiblingKind kind, std::string_view name) {
    // The message quotes the trimmed name, the same text the comparison used.
    const std::string quoted = "\"" + std::string(TrimBlanks(name)) + "\"";
    if (kind == SiblingKind::Category)
        return quoted +
               " 카테고리가 이미 있습니다. 카테고리 이름은 서로 달라야 하니 다른 이름을 적어 "
               "주세요.";
    return "같은 폴더 안에 " + quoted +
           " 폴더가 이미 있습니다. 한 폴더 안의 폴더 이름은 서로 달라야 하니 다른 이름을 적어 "
           "주세요.";
}

}  // namespace fav
