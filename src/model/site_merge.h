#pragma once

#include <string>
#include <vector>

namespace fav {

// The five texts of a site as the editor shows them.
struct SiteEditTexts {
    std::string name, url, keyword, loginId, loginPwd;
    friend bool operator==(const SiteEditTexts&, const SiteEditTexts&) = default;
};

// What an editor shows once another PC changed the site it edits.
struct SiteEditMerge {
    // What the user typed where the user changed a text, the service's
    // current text everywhere else: saving it writes no stale text back.
    SiteEditTexts texts;
    // Texts both changed, the user's kept: the editor tells the user.
    std::vector<std::string> bothChanged;  // "설명", "주소", "키워드", "아이디", "비밀번호"
    // Texts another PC changed that the user had not touched, now shown.
    std::vector<std::string> takenOver;
};

// `seen`: the texts when editing began; `typed`: the editor's now;
// `current`: the service's now.
SiteEditMerge MergeSiteEdit(const SiteEditTexts& seen, const SiteEditTexts& typed,
                            const SiteEditTexts& current);

}  // namespace fav
