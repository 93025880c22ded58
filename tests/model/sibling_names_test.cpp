// The one rule for the names of categories and of folders beside each other.
#include "model/sibling_names.h"

#include <gtest/gtest.h>

namespace fav {
namespace {

// A name with blanks around it still matches (" 업무  " is taken), and so does a sibling stored with
// a trailing blank ("개인 " takes "개인"). Case counts, so "mail" is free beside "Mail". An empty name
// matches nothing, and no name is taken when there are no siblings.
TEST(NameTakenBySibling, ComparesNamesAsStored) {
    const std::vector<std::string> siblings = {"업무", "개인 ", "Mail"};
    struct Case {
        const char* typed;
        bool taken;
    };
    for (const Case& c : {Case{"업무", true}, Case{" 업무  ", true}, Case{"개인", true},
                          Case{"업무 (2)", false}, Case{"mail", false}, Case{"", false}}) {
        EXPECT_EQ(NameTakenBySibling(c.typed, siblings), c.taken) << "'" << c.typed << "'";
    }
    EXPECT_FALSE(NameTakenBySibling("업무", {}));
}

// The message quotes the name without its surrounding blanks. The folder form adds the same-folder
// wording.
TEST(TakenNameMessage, NamesTheNameAndTheRule) {
    const std::string category = TakenNameMessage(SiblingKind::Category, " 업무 ");
    EXPECT_NE(category.find("\"업무\" 카테고리가 이미 있습니다"), std::string::npos) << category;
    const std::string folder = TakenNameMessage(SiblingKind::Folder, "회의");
    EXPECT_NE(folder.find("같은 폴더 안에 \"회의\" 폴더가 이미 있습니다"), std::string::npos)
        << folder;
}

}  // namespace
}  // namespace fav
