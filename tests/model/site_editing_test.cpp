// The site editor's rules, the program's clipboard and the category
// requests, without a window: keyword proposals and file-name cleaning as
// tables, the order in which the editor's checks refuse, and paste against a
// scripted service that sees exactly what would go on the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "model/category_edit.h"
#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "model/file_name_clean.h"
#include "model/site_editor_rules.h"
#include "scripted_service.h"
#include "service/cipher.h"
#include "service/session_state.h"

namespace fav {
namespace {

using testing::ScriptedServiceClient;
using testing::ServiceRequest;

// A single empty string as the expected list means no host could be found.
struct KeywordCase {
    const char* url;
    std::vector<std::string> keywords;
};

// The host is lowercased with its port kept, and blanks around the URL or around the host are
// dropped. Shorter entries are cut by labels as the table lists: "a.b.c" gives "b.c", but a
// two-label host such as "naver.com" gives only itself. Numeric addresses are never shortened.
// "10.0.0.1.example.com" still is, because it is not all numbers.
TEST(ProposeKeywords, HostFirstThenShorterParents) {
    const KeywordCase cases[] = {
        {"http://a.b.c.d/path", {"a.b.c.d", "b.c.d"}},
        {"http://a.b.c/", {"a.b.c", "b.c"}},
        {"http://a.b.c.d.e/x/y", {"a.b.c.d.e", "b.c.d.e", "b.c.d"}},
        {"http://a.b.c.d.e.f", {"a.b.c.d.e.f", "b.c.d.e", "b.c.d"}},
        {"http://naver.com/", {"naver.com"}},
        {"http://localhost:8080/", {"localhost:8080"}},
        {"https://www.naver.com/", {"www.naver.com", "naver.com"}},
        {"  HTTP://WWW.Example.CO.KR/Index.html  ", {"www.example.co.kr", "example.co.kr"}},
        {"http:// mail.daum.net /", {"mail.daum.net", "daum.net"}},
        {"www.naver.com", {""}},  // no "//": no host
        {"http:", {""}},
        {"", {""}},
        {"http://한국.도메인.kr/", {"한국.도메인.kr", "도메인.kr"}},
        // An address's numbers are no labels to shorten.
        {"http://127.0.0.1:18940/", {"127.0.0.1:18940"}},
        {"http://192.168.0.1/", {"192.168.0.1"}},
        {"http://[::1]:8080/", {"[::1]:8080"}},
        {"http://10.0.0.1.example.com/", {"10.0.0.1.example.com", "0.0.1.example", "0.0.1"}},
    };
    // The URL labels a failing row.
    for (const KeywordCase& c : cases)
        EXPECT_EQ(ProposeKeywords(c.url), c.keywords) << c.url;
}

TEST(CleanFileName, ReplacesEachForbiddenCharacterAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {"네이버: 검색", "네이버_ 검색"},
        {"a\\b/c:d*e\"f>g<h|i", "a_b_c_d_e_f_g_h_i"},
        {"질문? 답변!", "질문? 답변!"},  // "?" is not among them
        {"http://www.naver.com/", "http___www.naver.com_"},
        {"", ""},
        {"||", "__"},
        {"한글 제목 – 그대로", "한글 제목 – 그대로"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CleanFileName(in), out) << in;
}

// The fields run in this order: URL, keyword, name, login id, password, and the password typed
// again.
struct InputCase {
    const char* label;
    SiteFields fields;
    SiteInputProblem problem;
};

// The checks refuse in this order. A URL that is blank after trimming comes first. Then the
// password is compared with its repeat as typed, blanks included, so "pw" against "pw " is a
// mismatch. Only after that comes a blank name. Empty login fields are allowed.
TEST(CheckSiteInput, RefusesInTheEditorsOrder) {
    const InputCase cases[] = {
        {"empty url wins over everything",
         {"  ", "", "", "", "a", "b"},
         SiteInputProblem::EmptyUrl},
        {"mismatch before empty name",
         {"x.com", "", "", "", "a", "b"},
         SiteInputProblem::PasswordMismatch},
        {"trailing blank differs",
         {"x.com", "", "이름", "", "pw", "pw "},
         SiteInputProblem::PasswordMismatch},
        {"blank name", {"x.com", "", "   ", "", "", ""}, SiteInputProblem::EmptyName},
        {"all fine", {"x.com", "", "이름", "id", "pw", "pw"}, SiteInputProblem::None},
        {"no login at all", {"x.com", "", "이름", "", "", ""}, SiteInputProblem::None},
    };
    for (const InputCase& c : cases)
        EXPECT_EQ(CheckSiteInput(c.fields).problem, c.problem) << c.label;
}

// The URL, keyword, name and login id come back trimmed. The name keeps characters such as : " < |
// that CleanFileName would replace. The password keeps its inner and outer blanks.
TEST(CheckSiteInput, StoresTrimmedTextsAndTheNameAndPasswordAsTyped) {
    const SiteInputCheck check = CheckSiteInput(
        {"  http://x.com/  ", " x.com ", "  뉴스: \"오늘\" <a|b> ", " hong ", " p w ", " p w "});
    EXPECT_EQ(check.problem, SiteInputProblem::None);
    EXPECT_EQ(check.texts.url, "http://x.com/");
    EXPECT_EQ(check.texts.keyword, "x.com");
    EXPECT_EQ(check.texts.name, "뉴스: \"오늘\" <a|b>");
    EXPECT_EQ(check.texts.loginId, "hong");
    EXPECT_EQ(check.texts.loginPwd, " p w ");
}

// The login picture is used only when both the id and the password are non-empty.
TEST(SiteImageFor, LoginPictureNeedsBothIdAndPassword) {
    EXPECT_EQ(SiteImageFor("id", "pw"), NodeImage::SiteWithLogin);
    EXPECT_EQ(SiteImageFor("id", ""), NodeImage::Site);
    EXPECT_EQ(SiteImageFor("", "pw"), NodeImage::Site);
    EXPECT_EQ(SiteImageFor("", ""), NodeImage::Site);
}

// Adding a key that is already held returns a record that is not kept, so the name set on it is
// lost and "first" stays. Index lookup starts at 1: Item(0) and Item(Count()+1) give nullptr.
TEST(Clipboards, KeepsCopyOrderAndTheFirstRecordOfAKey) {
    Clipboards clipboards;
    clipboards.Add("fld1")->item_name = "first";
    clipboards.Add("site2");
    clipboards.Add("fld3");
    clipboards.Add("fld1")->item_name = "second";  // not stored
    ASSERT_EQ(clipboards.Count(), 3);
    EXPECT_EQ(clipboards.Item("fld1")->item_name, "first");
    EXPECT_EQ(clipboards.Item(2)->key, "site2");
    EXPECT_EQ(clipboards.Item(4), nullptr);
    EXPECT_EQ(clipboards.Item(0), nullptr);

    // Removing a key that is not held does nothing. Removing one closes the gap, so "fld3" moves
    // from index 3 to 2.
    clipboards.Remove("site2");
    clipboards.Remove("nothing");
    std::vector<std::string> keys;
    for (const auto& record : clipboards)
        keys.push_back(record->key);
    EXPECT_EQ(keys, (std::vector<std::string>{"fld1", "fld3"}));
    EXPECT_EQ(clipboards.Item("fld3"), clipboards.Item(2));
}

// The root key is skipped. A folder key gives type "F" with the name shown in the tree. A site key
// gives type "S" named from its SiteInfos record, not from the tree text. A site key with no
// record is kept with an empty type.
TEST(AddCopiedNode, RecordsFoldersAndSitesButNotTheRoot) {
    SiteInfos sites;
    auto site = sites.Add("site7");
    site->sitename = "국민은행";
    site->url = "https://www.kbstar.com/";
    Clipboards clipboards;
    AddCopiedNode(clipboards, &sites, "root", "즐겨찾기", "");
    AddCopiedNode(clipboards, &sites, "fld3", "은행", "root");
    AddCopiedNode(clipboards, &sites, "site7", "국민은행 (화면)", "fld3");
    AddCopiedNode(clipboards, &sites, "site8", "기록 없음", "fld3");
    ASSERT_EQ(clipboards.Count(), 3);
    EXPECT_EQ(clipboards.Item(1)->item_type, "F");
    EXPECT_EQ(clipboards.Item(1)->item_name, "은행");
    EXPECT_EQ(clipboards.Item(1)->parent_key, "root");
    EXPECT_EQ(clipboards.Item(2)->item_type, "S");
    EXPECT_EQ(clipboards.Item(2)->item_name, "국민은행");
    EXPECT_EQ(clipboards.Item(2)->parent_key, "fld3");
    // A copy: an edit of the site after the copy does not reach the clipboard.
    site->url = "changed";
    EXPECT_EQ(clipboards.Item(2)->siteinfo->url, "https://www.kbstar.com/");
    EXPECT_EQ(clipboards.Item(3)->item_type, "");  // skipped by paste
}

// A folder is its own target. A site gives its parent, which may be the root. The root stays the
// root, and an empty key gives an empty key.
TEST(PasteTargetKey, FolderSiteFolderOrRoot) {
    EXPECT_EQ(PasteTargetKey("fld5", "root"), "fld5");
    EXPECT_EQ(PasteTargetKey("site9", "fld5"), "fld5");
    EXPECT_EQ(PasteTargetKey("site9", "root"), "root");
    EXPECT_EQ(PasteTargetKey("root", ""), "root");
    EXPECT_EQ(PasteTargetKey("", ""), "");
}

// A service that creates folders and sites with rising indexes, refuses the
// names in `refused`, and writes every request down readably.
class PasteService {
public:
    // Session() is shared by the whole process, so it is reset here. The fixed user id and its
    // derived key let DecryptText read the encrypted values in each request.
    PasteService() {
        Session() = SessionState{};
        Session().CurrentUserId = "hong";
        Session().SessionCipherKey = DeriveSessionKey("hong");
    }

    ServiceClient Client() {
        return ScriptedServiceClient([this](const ServiceRequest& r) { return Answer(r); });
    }

    // Each request is logged as text. Names in refused are turned down. Created indexes count up
    // from 100, shared by folders and sites.
    std::vector<std::string> log;
    std::vector<std::string> refused;
    int next = 100;

private:
    // The existence check always answers "NO EXIST", so paste never meets a taken name. For a
    // folder, the values hold the category (0), the parent folder index (1) and the encrypted name
    // (2). A site adds the URL (3), login id (5) and password (6). A refused folder gets "ERROR"
    // and a refused site an empty answer.
    std::string Answer(const ServiceRequest& r) {
        switch (r.op) {
            case Op::FavoriteCheckExist:
                return "NO EXIST";
            case Op::FavoriteFolderAdd: {
                const std::string name = DecryptText(r.values.at(2));
                log.push_back("folder " + name + " cat" + r.values[0] + " in " + r.values[1]);
                if (std::find(refused.begin(), refused.end(), name) != refused.end())
                    return "ERROR";
                return "OK," + std::to_string(next++);
            }
            case Op::FavoriteSiteAdd: {
                const std::string name = DecryptText(r.values.at(2));
                log.push_back("site " + name + " cat" + r.values[0] + " in " + r.values[1] + " " +
                              DecryptText(r.values.at(3)) + " " + DecryptText(r.values.at(5)) +
                              "/" + DecryptText(r.values.at(6)));
                if (std::find(refused.begin(), refused.end(), name) != refused.end())
                    return "";
                return "OK," + std::to_string(next++);
            }
            default:
                return "ERROR";
        }
    }
};

// fld1 "여행" { fld2 "국내" { site3 "제주" }, fld4 "해외" {}, site5 "항공" }
Clipboards TravelCopy() {
    // Both sites are copied with an empty tree name, so the pasted names must come from these
    // records. The records outlive this SiteInfos only as the clipboard's own copies.
    SiteInfos sites;
    auto jeju = sites.Add("site3");
    jeju->sitename = "제주";
    jeju->url = "http://jeju.example/";
    jeju->loginid = "hong";
    jeju->loginpwd = "비밀";
    auto air = sites.Add("site5");
    air->sitename = "항공";
    air->url = "http://air.example/";
    Clipboards clipboards;
    AddCopiedNode(clipboards, &sites, "fld1", "여행", "");
    AddCopiedNode(clipboards, &sites, "fld2", "국내", "fld1");
    AddCopiedNode(clipboards, &sites, "site3", "", "fld2");
    AddCopiedNode(clipboards, &sites, "fld4", "해외", "fld1");
    AddCopiedNode(clipboards, &sites, "site5", "", "fld1");
    return clipboards;
}

// Tracing the paste: "fld50" gives parent 50, so 여행 becomes 100. 국내 goes in 100 and becomes 101,
// and 제주 in 101 becomes 102. 해외 and 항공 both go in 100 and become 103 and 104. The image numbers
// are 3 for a folder, 2 for a site with a login and 1 for a site without one.
TEST(PasteClipboards, ParentsBeforeChildrenUnderTheNewFolders) {
    PasteService service;
    const ServiceClient client = service.Client();
    const Clipboards clipboards = TravelCopy();
    std::shared_ptr<SiteInfos> sites;
    std::vector<std::string> shown;
    const PasteCount count =
        PasteClipboards(client, clipboards, 7, "fld50", sites, [&](const PastedItem& item) {
            shown.push_back(std::to_string(item.idx) + "<" + std::to_string(item.parent) + " " +
                            item.name + " " + std::to_string(static_cast<int>(item.image)));
        });
    EXPECT_EQ(count.added, 5);
    EXPECT_EQ(count.failed, 0);
    EXPECT_EQ(service.log, (std::vector<std::string>{
                               "folder 여행 cat7 in 50",
                               "folder 국내 cat7 in 100",
                               "site 제주 cat7 in 101 http://jeju.example/ hong/비밀",
                               "folder 해외 cat7 in 100",
                               "site 항공 cat7 in 100 http://air.example/ /",
                           }));
    EXPECT_EQ(shown, (std::vector<std::string>{"100<50 여행 3", "101<100 국내 3", "102<101 제주 2",
                                               "103<100 해외 3", "104<100 항공 1"}));
    ASSERT_TRUE(sites);
    // New sites are kept under "site" plus their new index, with their folder index and login
    // copied over.
    ASSERT_NE(sites->item("site102"), nullptr);
    EXPECT_EQ(sites->item("site102")->folder_idx, 101);
    EXPECT_EQ(sites->item("site102")->loginpwd, "비밀");
    EXPECT_EQ(sites->item("site104")->url, "http://air.example/");
}

// The counter carries on, so the second paste starts at 105 under 60. Old folder keys are mapped
// to new indexes for each paste, and the clipboard's records are left as they were.
TEST(PasteClipboards, ASecondPasteRebuildsTheCopiedStructure) {
    PasteService service;
    const ServiceClient client = service.Client();
    const Clipboards clipboards = TravelCopy();
    std::shared_ptr<SiteInfos> sites;
    const auto ignore = [](const PastedItem&) {};
    PasteClipboards(client, clipboards, 7, "root", sites, ignore);
    service.log.clear();
    PasteClipboards(client, clipboards, 8, "fld60", sites, ignore);
    EXPECT_EQ(service.log, (std::vector<std::string>{
                               "folder 여행 cat8 in 60",
                               "folder 국내 cat8 in 105",
                               "site 제주 cat8 in 106 http://jeju.example/ hong/비밀",
                               "folder 해외 cat8 in 105",
                               "site 항공 cat8 in 105 http://air.example/ /",
                           }));
    // The clipboard still holds what was copied.
    EXPECT_EQ(clipboards.Item("fld2")->parent_key, "fld1");
    EXPECT_EQ(clipboards.Item("fld1")->parent_key, "");
}

// 국내 is refused, yet its request is still logged at index 1. Its child 제주 is then sent to folder 0
// without being counted as failed. 항공 fails with an empty answer. That leaves 3 added, 2 failed,
// and the callback called only for those added.
TEST(PasteClipboards, RefusedFolderSendsItsChildrenToTheTopLevelSilently) {
    PasteService service;
    service.refused = {"국내", "항공"};
    const ServiceClient client = service.Client();
    std::shared_ptr<SiteInfos> sites;
    int shown = 0;
    const PasteCount count = PasteClipboards(client, TravelCopy(), 7, "fld50", sites,
                                             [&](const PastedItem&) { ++shown; });
    EXPECT_EQ(count.added, 3);
    EXPECT_EQ(count.failed, 2);
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(service.log.at(2), "site 제주 cat7 in 0 http://jeju.example/ hong/비밀");
    EXPECT_EQ(sites->Count(), 1);  // the refused site is not recorded
}

// An empty clipboard or an empty target sends no request at all.
TEST(PasteClipboards, NothingWithoutItemsOrTarget) {
    PasteService service;
    const ServiceClient client = service.Client();
    std::shared_ptr<SiteInfos> sites;
    const auto ignore = [](const PastedItem&) {};
    EXPECT_EQ(PasteClipboards(client, Clipboards{}, 7, "root", sites, ignore).added, 0);
    EXPECT_EQ(PasteClipboards(client, TravelCopy(), 7, "", sites, ignore).added, 0);
    EXPECT_TRUE(service.log.empty());
}

// A rename sends the category index as text plus the encrypted name, and a remove sends the index
// alone. Only an exact "OK" counts as success, so "OK,1" fails.
TEST(CategoryEdit, SendsTheCatalogueRequestsAndReadsOnlyOk) {
    // Built only for the session's id and key it sets up.
    PasteService session;  // the session's id and key
    std::vector<ServiceRequest> seen;
    std::string answer = "OK";
    const ServiceClient client = ScriptedServiceClient([&](const ServiceRequest& r) {
        seen.push_back(r);
        return answer;
    });
    EXPECT_TRUE(RenameCategory(client, 7, "업무 & 회의"));
    EXPECT_TRUE(RemoveCategory(client, 7));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].op, Op::RenameCategory);
    EXPECT_EQ(seen[0].values.at(0), "7");
    EXPECT_EQ(DecryptText(seen[0].values.at(1)), "업무 & 회의");
    EXPECT_EQ(seen[1].op, Op::RemoveCategory);
    EXPECT_EQ(seen[1].values, std::vector<std::string>{"7"});
    for (const char* refusal : {"", "ERROR", "OK,1", "NO"}) {
        answer = refusal;
        EXPECT_FALSE(RenameCategory(client, 7, "x")) << refusal;
        EXPECT_FALSE(RemoveCategory(client, 7)) << refusal;
    }
}

}  // namespace
}  // namespace fav
