/*
 * Checks the operation catalogue against written-out answers: the URL each Op builds, lookup by
 * script name, and which URLs count as changing stored data. It also checks how "OK" answers and
 * numbers are parsed. Expected URLs are compared whole, so a change in parameter order, in
 * encoding or in the hashed key fails here. The last test covers ServiceClient, where each job
 * client made by ForJob keeps its own unreached flag, and the window's client takes a job's flag
 * only through NoteUnreached.
 */
#include "service/operations.h"

#include <gtest/gtest.h>

#include <set>

#include "service/safe_to_long.h"
#include "service/service_client.h"
#include "service/url_encode.h"

namespace fav {
namespace {

// BuildRequestUrl appends the script and query straight after this base, so the trailing slash is
// part of every expected URL.
constexpr const char* kBase = "http://svc.test/";

// Keys written out from an independent MD5 of id + material + key word, so a
// fault in the catalogue cannot pass by agreeing with itself.
TEST(BuildRequestUrl, EveryOperation) {
    struct Case {
        Op op;
        std::vector<std::string> values;
        std::string expected;
    };
    // Values fill the operation's parameters in catalogue order, and id is not always first:
    // FavoriteSiteEdit puts idx before it. An empty value still appears as "name=" with nothing
    // after it. FavoriteSetSortno and GetLists carry no key, and GetLists carries no id.
    const Case cases[] = {
        {Op::LoginCheck,
         {"CIPHERtext-_1"},
         "login_check.vkp?id=hong&pwd=CIPHERtext-_1&key=e2c93a4007668ba2fce51bda60a5d7fd"},
        {Op::AddUser,
         {"CIPHERtext-_1"},
         "add_user.vkp?id=hong&pwd=CIPHERtext-_1&key=6e6ea8bb115e68a0f51327733be6080e"},
        {Op::GetCategoryList,
         {},
         "get_category_list.vkp?id=hong&key=fecb692e0202c0d3d058e321b1b49c3a"},
        {Op::CheckCategoryExist,
         {"CIPHERtext-_1"},
         "check_category_exist.vkp?id=hong&category=CIPHERtext-_1&key="
         "6f6850f3e0ec7aabd27b325a74854a03"},
        {Op::AddCategory,
         {"CIPHERtext-_1"},
         "add_category.vkp?id=hong&category=CIPHERtext-_1&key=8d0643cac2735be66dbecf32545fe6fc"},
        {Op::RenameCategory,
         {"7", "CIPHERtext-_1"},
         "rename_category.vkp?id=hong&idx=7&category=CIPHERtext-_1&key="
         "ac3e42f4a2e17324d4e3780246342900"},
        {Op::RemoveCategory,
         {"7"},
         "favorite_remove_category.vkp?id=hong&idx=7&key=c22902f01f89d32d8486fb86af7d5495"},
        {Op::FavoriteList,
         {"7"},
         "favorite_list.vkp?id=hong&category=7&key=8674da6b66dc975757303f5324ba2ae0"},
        {Op::FavoriteCheckExist,
         {"7", "12", "CIPHERtext-_1"},
         "favorite_check_exist.vkp?id=hong&category=7&parent=12&name=CIPHERtext-_1&key="
         "50b9255bb94c1026bd32a8072c024548"},
        {Op::FavoriteFolderAdd,
         {"7", "0", "CIPHERtext-_1"},
         "favorite_folder_add.vkp?id=hong&category=7&parent=0&name=CIPHERtext-_1&key="
         "3f5ddcc8e5640842b96150e671dc0015"},
        {Op::FavoriteSiteAdd,
         {"7", "12", "n1", "u1", "", "i1", "p1"},
         "favorite_site_add.vkp?id=hong&category=7&parent=12&name=n1&url=u1&keyword=&login_id=i1&"
         "login_pwd=p1&key=0de0b43914cb9d57dd2e1c2b4e6618d1"},
        {Op::FavoriteSiteEdit,
         {"33", "7", "12", "n1", "u1", "k1", "", ""},
         "favorite_site_edit.vkp?idx=33&id=hong&category=7&parent=12&name=n1&url=u1&keyword=k1&"
         "login_id=&login_pwd=&key=d1fc453b1d95c9833ae1cc4b1962d7cf"},
        {Op::FavoriteRename,
         {"33", "CIPHERtext-_1"},
         "favorite_rename.vkp?id=hong&idx=33&name=CIPHERtext-_1&key="
         "e745f3f616db62e71a1971737d5d0f83"},
        {Op::FavoriteRemove,
         {"7", "33"},
         "favorite_remove.vkp?id=hong&category=7&idx=33&key=e81154bd0a13b0d3ab72d8826790b778"},
        {Op::FavoriteMove,
         {"7", "33", "12"},
         "favorite_move.vkp?id=hong&category=7&idx=33&pos=12&key=94ccd8d6ddea7a771a9e9f17a245e217"},
        {Op::FavoriteSetPos,
         {"7", "33", "0"},
         "favorite_set_pos.vkp?id=hong&category=7&idx=33&pos=0&key="
         "23f666697f88baa402b741f51a4b3081"},
        {Op::SetFolderOpen,
         {"12"},
         "set_folder_open.vkp?id=hong&idx=12&key=a0eab6a1900ad5553a3532f8e12f7c63"},
        {Op::SetFolderClose,
         {"12"},
         "set_folder_close.vkp?id=hong&idx=12&key=e1c2675944b86ee7576b7e4473acbcf0"},
        {Op::FavoriteSetSortno, {"7"}, "favorite_set_sortno.vkp?id=hong&category=7"},
        {Op::GetLists, {"pwd"}, "get_lists.vkp?assort=pwd"},
        {Op::Logout, {}, "logout.vkp?id=hong&key=21eb535023d89d04e37e947f556d8c76"},
        {Op::Watch, {"12"}, "watch.vkp?id=hong&since=12&key=e645142c01470caccbf1288d7c46eb0c"},
        {Op::SetProtection,
         {"abc.DEF-1_2"},
         "set_protection.vkp?id=hong&check=abc.DEF-1_2&key=7ff996bb4c3e2a8fe99bf25f8f79b99c"},
        {Op::ChangePassword,
         {"OLDcipher", "NEWcipher"},
         "change_password.vkp?id=hong&pwd=OLDcipher&newpwd=NEWcipher&key="
         "5986cea080becc8a01d820b0b1e4c7a0"},
        {Op::SessionList, {}, "session_list.vkp?id=hong&key=50bed2e42d7c2942fd450d3540228d02"},
        {Op::EndSession,
         {"0123456789abcdef0123456789abcdef"},
         "end_session.vkp?id=hong&session=0123456789abcdef0123456789abcdef&key="
         "526a540960d7a5dbf065e3f02372c2ee"},
        {Op::EndOtherSessions,
         {},
         "end_other_sessions.vkp?id=hong&key=9beb2bc08fa51d23e88aa8bd557c49c1"},
        {Op::DeleteAccount,
         {"PWDcipher"},
         "delete_account.vkp?id=hong&pwd=PWDcipher&key=95634a696702d2edc886aea6e62d67c1"},
        {Op::FavoriteMoveTo,
         {"7", "12", "3", "0"},
         "favorite_move_to.vkp?id=hong&category=7&idx=12&to=3&pos=0&key="
         "330e17efc004681555eb4ac38e4b1c3e"},
        {Op::FavoriteBulkAdd,
         {"7", "0123456789abcdef0123456789abcdef"},
         "favorite_bulk_add.vkp?id=hong&category=7&digest=0123456789abcdef0123456789abcdef&key="
         "562ba1694dd95182613db39eea841c23"},
    };
    // Collecting the operations covered and comparing the count with AllOperations() makes a new
    // operation without a case fail this test.
    std::set<Op> covered;
    for (const Case& c : cases) {
        EXPECT_EQ(BuildRequestUrl(kBase, c.op, "hong", c.values), kBase + c.expected);
        covered.insert(c.op);
    }
    EXPECT_EQ(covered.size(), AllOperations().size()) << "an operation has no URL case";
}

TEST(BuildRequestUrl, OnlyFolderFlagFollowsTheKey) {
    // The key equals the one built without the flag, so onlyfolder is not part of the hashed
    // material. It is appended after the key.
    EXPECT_EQ(BuildRequestUrl(kBase, Op::FavoriteList, "hong", {"7"}, true),
              std::string(kBase) +
                  "favorite_list.vkp?id=hong&category=7&key=8674da6b66dc975757303f5324ba2ae0"
                  "&onlyfolder=yes");
}

TEST(BuildRequestUrl, IdIsEncodedInTheQueryButPlainInTheKey) {
    // md5("홍길동" in CP949 + "7favlist")
    EXPECT_EQ(BuildRequestUrl(kBase, Op::FavoriteList, "홍길동", {"7"}),
              std::string(kBase) +
                  "favorite_list.vkp?id=%C8%AB%B1%E6%B5%BF&category=7&key="
                  "d5341bbf4a59c46ca8b32203326e7399");
    // Space becomes "+" and "&" becomes "%26", so an id cannot break the query into extra
    // parameters.
    const std::string url = BuildRequestUrl(kBase, Op::GetCategoryList, "a b&c", {});
    EXPECT_NE(url.find("?id=a+b%26c&key="), std::string::npos) << url;
}

TEST(BuildRequestUrl, WrongNumberOfValuesIsAProgrammingError) {
    // FavoriteMove takes exactly three values. Both too few and too many throw, rather than being
    // padded or cut.
    EXPECT_THROW(BuildRequestUrl(kBase, Op::FavoriteMove, "hong", {"1", "2"}),
                 std::invalid_argument);
    EXPECT_THROW(BuildRequestUrl(kBase, Op::FavoriteMove, "hong", {"1", "2", "3", "4"}),
                 std::invalid_argument);
}

TEST(FindOperation, ByScriptWithOrWithoutExtension) {
    // ASSERT stops the test here, so the member accesses below never dereference a null result.
    ASSERT_NE(FindOperation("favorite_list.vkp"), nullptr);
    EXPECT_EQ(FindOperation("favorite_list.vkp")->op, Op::FavoriteList);
    // The ".vkp" extension is optional in the lookup.
    EXPECT_EQ(FindOperation("favorite_remove_category")->op, Op::RemoveCategory);
    EXPECT_EQ(FindOperation("nothing.vkp"), nullptr);
    // Empty and unknown names give nullptr rather than an error.
    EXPECT_EQ(FindOperation(""), nullptr);
}

// The transport sends these at most once; a read it may ask again.
TEST(MayChangeStoredData, ByTheScriptOfTheUrl) {
    struct Case {
        std::string url;
        bool change;
    };
    // Any base works, because only the script part of the URL decides.
    const std::string base = "https://service.example/fav/";
    // version.dat and banner.vkp are not operations in the catalogue, yet they count as reads. An
    // unknown .vkp script counts as a change, as does a known read name that appears only after
    // "/../" or inside the query.
    const Case cases[] = {
        {base + "favorite_site_add.vkp?id=a&category=1", true},
        {base + "favorite_remove.vkp?id=a", true},
        {base + "set_folder_open.vkp?id=a&idx=1", true},
        {base + "add_user.vkp?id=a&pwd=b", true},
        {base + "favorite_list.vkp?id=a&category=1", false},
        {base + "login_check.vkp?id=a&pwd=b", false},
        {base + "get_lists.vkp?assort=pwd", false},
        {base + "watch.vkp?id=a&since=3", false},
        {base + "set_protection.vkp?id=a&check=", true},
        {base + "session_list.vkp?id=a", false},
        {base + "end_other_sessions.vkp?id=a", true},
        {base + "change_password.vkp?id=a&pwd=b&newpwd=c", true},
        {base + "version.dat", false},
        {base + "banner.vkp", false},
        // Nothing known of it: treated as a change.
        {base + "new_script.vkp?id=a", true},
        {base + "favorite_list.vkp/../favorite_remove.vkp?id=a", true},
        {base + "x?favorite_list.vkp", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayChangeStoredData(c.url), c.change) << c.url;
    // Every operation has a decision.
    int changes = 0;
    for (const OperationSpec& operation : AllOperations())
        changes += ChangesStoredData(operation.op) ? 1 : 0;
    // 21 of the catalogue's operations change stored data. Adding an operation or reclassifying
    // one must update this count.
    EXPECT_EQ(changes, 21);
}

TEST(Answers, OkAndIndex) {
    struct Case {
        const char* answer;
        bool ok;
        std::int32_t index;
    };
    // IsOkAnswer is a case-sensitive prefix test with no blank allowed before it, so "OKAY" passes
    // and " OK,5" fails. The index follows one comma or space and is 0 when missing, not numeric
    // or above INT32_MAX.
    const Case cases[] = {
        {"OK,57", true, 57},        {"OK 57", true, 57}, {"OK", true, 0},
        {"OK,", true, 0},           {"OK,x", true, 0},   {"OKAY", true, 0},
        {"ok,5", false, 0},         {"", false, 0},      {"ERROR", false, 0},
        {"EXIST", false, 0},        {" OK,5", false, 0}, {"OK,2147483647", true, 2147483647},
        {"OK,2147483648", true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOkAnswer(c.answer), c.ok) << c.answer;
        EXPECT_EQ(IndexFromOkAnswer(c.answer), c.index) << c.answer;
    }
}

TEST(SafeToLong, Table) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // SafeToLong returns 0 for any text it rejects, so 0 also means failure. It accepts
    // surrounding spaces and one sign. A tab, a second sign, a decimal point, trailing letters or
    // overflow all give 0.
    const Case cases[] = {
        {"0", 0},
        {"57", 57},
        {" 57 ", 57},
        {"-5", -5},
        {"+5", 5},
        {"+-5", 0},
        {"-+5", 0},
        {"+", 0},
        {"", 0},
        {"abc", 0},
        {"5a", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"1.5", 0},
        {"\t5", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeToLong(c.text), c.value) << c.text;
}

// Jobs running side by side each keep whether they reached the service; the
// window's client learns it only when its starter hands it on.
TEST(ServiceClient, AJobsUnreachedIsItsOwn) {
    // The injected fetch returns an empty answer for category 1, which the client records as
    // unreached, and "NO" for any other URL, which counts as a reply.
    const ServiceClient window("http://127.0.0.1:9/", [](const std::string& url) {
        return url.find("category=1") != std::string::npos ? std::string() : std::string("NO");
    });
    const CancelToken cancel;
    // Both jobs share one cancel token, yet each gets its own unreached flag.
    const ServiceClient lost = window.ForJob("hong", cancel);
    const ServiceClient refused = window.ForJob("hong", cancel);
    EXPECT_EQ(lost.Call(Op::FavoriteList, {"1"}), "");
    EXPECT_EQ(refused.Call(Op::FavoriteList, {"2"}), "NO");
    EXPECT_TRUE(lost.LastCallUnreached());
    EXPECT_FALSE(refused.LastCallUnreached());
    // The jobs' results have not touched the window's client.
    EXPECT_FALSE(window.LastCallUnreached());
    // Handing the flag on explicitly is the only way the window's client learns of a job's
    // failure.
    window.NoteUnreached(lost.LastCallUnreached());
    EXPECT_TRUE(window.LastCallUnreached());
}

}  // namespace
}  // namespace fav
