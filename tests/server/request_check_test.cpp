// The request checks: unit tables over the catalogue, and refusals on the
// live server that must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "raw_client.h"
#include "server/protocol/request_check.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/md5.h"
#include "service/session_state.h"
#include "service/url_encode.h"

namespace fav::server::testing {
namespace {

// A plausible value for every query key of an operation (id excluded).
std::vector<std::string> SampleValues(const OperationSpec& operation) {
    // Values come out in the order of operation.queryKeys with "id" skipped;
    // RefusesAKeyComputedOverOtherValues indexes its copy by that same order.
    std::vector<std::string> values;
    for (std::string_view key : operation.queryKeys) {
        if (key == "id")
            continue;
        // Each kind gets a value of the shape the checks expect: a short decimal, a plain word, 32
        // hex digits for handles and digests, and otherwise a cipher text of the key's own name,
        // so the values of different keys differ.
        switch (KindOf(operation.op, key)) {
            case ValueKind::Number:
                values.emplace_back("12");
                break;
            case ValueKind::Word:
                values.emplace_back("pwd");
                break;
            case ValueKind::Handle:
            case ValueKind::Digest:
                values.emplace_back("0123456789abcdef0123456789abcdef");
                break;
            default:
                values.emplace_back(EncryptWithKey("k", std::string(key)));
        }
    }
    return values;
}

std::string QueryOf(const std::string& url) {
    // Everything after the first '?'; with no '?', find gives npos, npos + 1 wraps to 0, and the
    // whole string is returned.
    return url.substr(url.find('?') + 1);
}

std::string Without(const std::string& query, std::string_view key) {
    // Rebuilds the query from SplitQuery's pieces, dropping every piece named `key`, so a
    // duplicated key disappears entirely; a piece with no '=' comes back with one, as "c" becomes
    // "c=".
    std::string out;
    for (const auto& [k, v] : SplitQuery(query)) {
        if (k == key)
            continue;
        if (!out.empty())
            out += '&';
        out += std::string(k) + "=" + std::string(v);
    }
    return out;
}

TEST(SplitQuery, SplitsAtAmpersandAndFirstEquals) {
    // The empty piece between the two ampersands is expected to be dropped, leaving four pieces;
    // "c" with no '=' gets an empty value, just like "d=".
    const auto pieces = SplitQuery("a=1&&b=x=y&c&d=");
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1].first, "b");
    EXPECT_EQ(pieces[1].second, "x=y");
    EXPECT_EQ(pieces[2].first, "c");
    EXPECT_EQ(pieces[2].second, "");
    EXPECT_EQ(pieces[3].second, "");
}

TEST(DecodeUserId, Table) {
    struct Case {
        const char* raw;
        bool ok;
        const char* decoded;
    };
    // Accepted: escapes read as CP949 bytes and given back as UTF-8, '+' as a space, lower-case
    // hex digits, and "%2540" decoded only once to "%40". Refused: truncated or non-hex escapes,
    // bytes that form no CP949 character, control characters, raw non-ASCII bytes, and a raw '&'
    // or space.
    const Case cases[] = {
        {"hong", true, "hong"},
        {"a+b", true, "a b"},
        {"%C8%AB%B1%E6%B5%BF", true, "홍길동"},
        {"%c8%ab", true, "홍"},
        {"user%2540x", true, "user%40x"},
        {"%4", false, ""},
        {"%", false, ""},
        {"%ZZ", false, ""},
        {"%FF%FF", false, ""},        // no CP949 character
        {"%0A", false, ""},           // control character
        {"\xED\x99\x8D", false, ""},  // raw UTF-8, not percent-encoded
        {"a&b", false, ""},
        {"a b", false, ""},
    };
    for (const Case& c : cases) {
        std::string decoded;
        // The raw input is streamed with each expectation, so a failure names its case.
        EXPECT_EQ(DecodeUserId(c.raw, decoded), c.ok) << c.raw;
        if (c.ok) {
            EXPECT_EQ(decoded, c.decoded) << c.raw;
        }
    }
}

TEST(DecodeUserId, InvertsTheClientsEncoding) {
    // Each id, including spaces, reserved characters and Korean, must survive URLEncode followed
    // by DecodeUserId unchanged, which ties the decoder to the client's encoder.
    for (const char* id : {"hong", "홍길동", "a b", "user@example.com", "x&y=z", "한 글*_-."}) {
        std::string decoded;
        ASSERT_TRUE(DecodeUserId(URLEncode(id), decoded)) << id;
        EXPECT_EQ(decoded, id);
    }
}

TEST(ParseIndex, Table) {
    std::int32_t v = -1;
    EXPECT_TRUE(ParseIndex("0", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(ParseIndex("2147483647", v));
    EXPECT_EQ(v, 2147483647);
    // Only plain decimal digits within int32 are accepted: no sign, blanks, exponent or hex
    // prefix, and 2147483648 is one past the maximum.
    for (const char* bad :
         {"", "-1", "+1", " 1", "1 ", "2147483648", "12345678901", "1e3", "0x1"}) {
        EXPECT_FALSE(ParseIndex(bad, v)) << bad;
    }
}

TEST(IsBase64Url, Table) {
    // The empty string passes; only letters, digits, '-' and '_' are allowed, so standard base64's
    // '+', '/' and '=' fail.
    EXPECT_TRUE(IsBase64Url(""));
    EXPECT_TRUE(IsBase64Url("AZaz09-_"));
    for (const char* bad : {"a+b", "a/b", "a=", "a,b", "a\nb", "a%41", "a b"}) {
        EXPECT_FALSE(IsBase64Url(bad)) << bad;
    }
}

TEST(IsCipherText, TakesWhatTheCipherWritesAndNothingShorterOrMalformed) {
    for (const char* plain : {"a", "폴더", "https://example.com/a?b=c", "0123456789abcdef"}) {
        const std::string cipher = EncryptWithKey("key", plain);
        EXPECT_TRUE(IsCipherText(cipher)) << cipher;
        // Replacing the last character with '=' must invalidate any cipher text, since padding is
        // never allowed.
        EXPECT_FALSE(IsCipherText(cipher.substr(0, cipher.size() - 1) + "=")) << "padding";
    }
    // 22 characters carry 132 bits: 16 bytes plus 4 spare bits, all zero when every character is
    // 'A'.
    const std::string tag22 = "AAAAAAAAAAAAAAAAAAAAAA";  // 16 bytes: the tag alone
    EXPECT_TRUE(IsCipherText(tag22));
    // 21 characters hold only 15 bytes; a length of 25 leaves 6 spare bits, a whole character, so
    // no byte string encodes to it; a final 'B' sets a spare bit, whether at 22 or 23 characters.
    for (const std::string& bad : std::vector<std::string>{
             "A", "AAAA", "QUJD", std::string(21, 'A'),  // shorter than the tag
             std::string(25, 'A'),                       // no byte string has this length
             "AAAAAAAAAAAAAAAAAAAAAB",                   // bits past the last byte
             std::string(22, 'A') + "B",                 // the same with 17 bytes
             std::string(22, 'A') + "+", "", std::string(21, 'A') + "=="}) {
        EXPECT_FALSE(IsCipherText(bad)) << bad;
    }
}

// Every operation of the catalogue, built by the client's own builder,
// passes; without any one of its parameters, or with a key over other values,
// it is refused.
TEST(CheckRequest, AcceptsWhatTheClientBuildsForEveryOperation) {
    // Each operation is built with three ids (ASCII, Korean, one with a space) and must pass;
    // where the operation takes an id, the decoded id must come back as userId.
    for (const OperationSpec& operation : AllOperations()) {
        SCOPED_TRACE(std::string(operation.script));
        const std::vector<std::string> values = SampleValues(operation);
        for (const char* id : {"hong", "홍길동", "a b"}) {
            const std::string query =
                QueryOf(BuildRequestUrl("http://h/", operation.op, id, values));
            CheckedRequest request;
            const CheckOutcome outcome = CheckRequest(operation, query, {}, request);
            ASSERT_TRUE(outcome.ok()) << outcome.detail;
            const bool hasId = std::find(operation.queryKeys.begin(), operation.queryKeys.end(),
                                         "id") != operation.queryKeys.end();
            if (hasId) {
                EXPECT_EQ(request.userId, id);
            }
        }
    }
}

TEST(CheckRequest, RefusesAMissingParameterOrKey) {
    for (const OperationSpec& operation : AllOperations()) {
        SCOPED_TRACE(std::string(operation.script));
        const std::string query =
            QueryOf(BuildRequestUrl("http://h/", operation.op, "hong", SampleValues(operation)));
        // Each key of queryKeys removed in turn, "id" included, must give MissingParameter.
        for (std::string_view key : operation.queryKeys) {
            CheckedRequest request;
            EXPECT_EQ(CheckRequest(operation, Without(query, key), {}, request).refusal,
                      Refusal::MissingParameter)
                << key;
        }
        // For an operation with a key word, a query without "key" is expected to be refused as
        // WrongKey rather than as a missing parameter.
        if (!operation.keyWord.empty()) {
            CheckedRequest request;
            EXPECT_EQ(CheckRequest(operation, Without(query, "key"), {}, request).refusal,
                      Refusal::WrongKey);
        }
    }
}

TEST(CheckRequest, RefusesAKeyComputedOverOtherValues) {
    for (const OperationSpec& operation : AllOperations()) {
        if (operation.keyWord.empty())
            continue;
        SCOPED_TRACE(std::string(operation.script));
        std::vector<std::string> values = SampleValues(operation);
        const std::string good =
            QueryOf(BuildRequestUrl("http://h/", operation.op, "hong", values));
        // The key is everything after the first "&key="; each splice below keeps another query's
        // parameters in front and appends this key, so only the signed material differs.
        const std::string key = good.substr(good.find("&key=") + 5);
        // Another user id under the same key.
        const std::string otherId =
            QueryOf(BuildRequestUrl("http://h/", operation.op, "kim", values));
        CheckedRequest request;
        // Another user's query under hong's key must fail: the key has to cover the id.
        EXPECT_EQ(CheckRequest(operation, otherId.substr(0, otherId.find("&key=")) + "&key=" + key,
                               {}, request)
                      .refusal,
                  Refusal::WrongKey);
        // Each material value changed under the same key.
        for (std::string_view material : operation.materialKeys) {
            // i counts only the non-id keys, so changed[i] is the value that belongs to key k.
            std::vector<std::string> changed = values;
            std::size_t i = 0;
            for (std::string_view k : operation.queryKeys) {
                if (k == "id")
                    continue;
                if (k == material) {
                    // Each replacement differs from what SampleValues chose for that kind: 13 for
                    // 12, the hex digits reversed, another cipher text; a Word also falls to the
                    // default branch.
                    switch (KindOf(operation.op, k)) {
                        case ValueKind::Number:
                            changed[i] = "13";
                            break;
                        case ValueKind::Handle:
                        case ValueKind::Digest:
                            changed[i] = "fedcba9876543210fedcba9876543210";
                            break;
                        default:
                            changed[i] = EncryptWithKey("k", "another value");
                            break;
                    }
                }
                ++i;
            }
            const std::string other =
                QueryOf(BuildRequestUrl("http://h/", operation.op, "hong", changed));
            EXPECT_EQ(CheckRequest(operation, other.substr(0, other.find("&key=")) + "&key=" + key,
                                   {}, request)
                          .refusal,
                      Refusal::WrongKey)
                << material;
        }
        // Upper-case digits, a short key, the key word itself.
        std::string upper = key;
        // A key in upper-case hex must be refused; the check is skipped when the key holds no
        // letters.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(c));
        if (upper != key) {
            EXPECT_EQ(CheckRequest(operation, Without(good, "key") + "&key=" + upper, {}, request)
                          .refusal,
                      Refusal::WrongKey);
        }
        // A key missing its first character must be refused as well.
        EXPECT_EQ(
            CheckRequest(operation, Without(good, "key") + "&key=" + key.substr(1), {}, request)
                .refusal,
            Refusal::WrongKey);
    }
}

TEST(CheckRequest, RefusesDuplicatesOversizedAndBadValues) {
    // Folder add takes category, parent and name in that order; an accepted request exposes them
    // through Number and Text.
    const OperationSpec& add = Describe(Op::FavoriteFolderAdd);
    const std::string abc = EncryptWithKey("k", "abc");
    const std::string good =
        QueryOf(BuildRequestUrl("http://h/", Op::FavoriteFolderAdd, "hong", {"3", "0", abc}));
    CheckedRequest request;
    ASSERT_TRUE(CheckRequest(add, good, {}, request).ok());
    EXPECT_EQ(request.Number("category"), 3);
    EXPECT_EQ(request.Text("name"), abc);

    // Appending a second "parent", even with the same value, is expected to give
    // DuplicateParameter.
    EXPECT_EQ(CheckRequest(add, good + "&parent=0", {}, request).refusal,
              Refusal::DuplicateParameter);

    // A 25000-character name is over the size limit and is expected to be reported as Oversized.
    const std::string longName(25000, 'A');
    const std::string oversized =
        QueryOf(BuildRequestUrl("http://h/", Op::FavoriteFolderAdd, "hong", {"3", "0", longName}));
    EXPECT_EQ(CheckRequest(add, oversized, {}, request).refusal, Refusal::Oversized);

    // A twelve-digit category is past int32 and is expected to count as Oversized, although the
    // name "a" would fail the cipher check too.
    const std::string bigNumber = QueryOf(
        BuildRequestUrl("http://h/", Op::FavoriteFolderAdd, "hong", {"123456789012", "0", "a"}));
    EXPECT_EQ(CheckRequest(add, bigNumber, {}, request).refusal, Refusal::Oversized);

    // A non-digit or signed category, an empty name, and a comma, raw or percent-encoded, are bad
    // values.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"x", "0", abc},
                                                {"-3", "0", abc},
                                                {"3", "0", ""},
                                                {"3", "0", "a,b"},
                                                {"3", "0", "a%2Cb"}}) {
        const std::string query =
            QueryOf(BuildRequestUrl("http://h/", Op::FavoriteFolderAdd, "hong", bad));
        EXPECT_EQ(CheckRequest(add, query, {}, request).refusal, Refusal::BadValue) << query;
    }

    // 33 ASCII characters are refused while 32 Korean syllables pass, so the id limit counts
    // characters, not bytes in any encoding.
    const std::string longId(33, 'a');
    const std::string tooLongId =
        QueryOf(BuildRequestUrl("http://h/", Op::FavoriteFolderAdd, longId, {"3", "0", abc}));
    EXPECT_EQ(CheckRequest(add, tooLongId, {}, request).refusal, Refusal::Oversized);
    const std::string koreanId32 = [] {
        std::string id;
        for (int i = 0; i < 32; ++i)
            id += "한";
        return id;
    }();
    const std::string koreanOk =
        QueryOf(BuildRequestUrl("http://h/", Op::FavoriteFolderAdd, koreanId32, {"3", "0", abc}));
    EXPECT_TRUE(CheckRequest(add, koreanOk, {}, request).ok());

    // An invalid escape in the id is expected to give BrokenEncoding, even though "key=0" would
    // also fail.
    EXPECT_EQ(
        CheckRequest(add, "id=%ZZ&category=3&parent=0&name=" + abc + "&key=0", {}, request).refusal,
        Refusal::BrokenEncoding);
}

TEST(CheckRequest, ReadsTheFolderOnlyFlagAfterTheKey) {
    const OperationSpec& list = Describe(Op::FavoriteList);
    CheckedRequest request;
    // With true as the builder's last argument, the folder-only flag is added, and the check must
    // read it even though it follows the key.
    const std::string plain =
        QueryOf(BuildRequestUrl("http://h/", Op::FavoriteList, "hong", {"3"}));
    ASSERT_TRUE(CheckRequest(list, plain, {}, request).ok());
    EXPECT_FALSE(request.onlyFolder);
    const std::string folders =
        QueryOf(BuildRequestUrl("http://h/", Op::FavoriteList, "hong", {"3"}, true));
    ASSERT_TRUE(CheckRequest(list, folders, {}, request).ok());
    EXPECT_TRUE(request.onlyFolder);
}

// ---- refusals on the live server ------------------------------------------

class Refusals : public ServerTestOnBackend {
protected:
    // A skipped backend stops here; otherwise a user, a category, a folder and a site are created
    // so the refusals have real data to leave alone, and before_ records it.
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        RegisterAndLogin("refusal");
        cat_ = NewCategory("카테고리");
        ASSERT_GT(cat_, 0);
        folder_ = NewFolder(cat_, 0, "폴더");
        ASSERT_GT(folder_, 0);
        ASSERT_GT(NewSite(cat_, folder_, "사이트"), 0);
        before_ = Snapshot();
    }

    // Joins the category list and the raw list of cat_, so a change in either one shows as
    // inequality.
    std::string Snapshot() { return Call(Op::GetCategoryList, {}) + "|" + RawList(cat_); }

    // The answer is no success word, and nothing changed.
    void ExpectRefused(const std::string& pathAndQuery) {
        // Besides failing as a success, the answer must not be one that a lookup or a list gives:
        // "EXIST", "NO EXIST", or text starting with "START".
        const std::string answer = Get(pathAndQuery);
        EXPECT_FALSE(IsOkAnswer(answer)) << pathAndQuery << " -> " << answer;
        EXPECT_NE(answer, "EXIST");
        EXPECT_NE(answer, "NO EXIST");
        EXPECT_NE(answer.rfind("START", 0), 0u) << answer;
        EXPECT_EQ(Snapshot(), before_) << pathAndQuery;
    }

    std::string Url(Op op, const std::vector<std::string>& values,
                    const std::string& id = "refusal") {
        // An empty base gives the path and query without a leading slash, which RawGetStatus
        // prepends itself.
        const std::string url = BuildRequestUrl("", op, id, values);
        return url;
    }

    void RawGetStatus(const std::string& pathAndQuery, int status) {
        // A raw request lets the status line be checked, and the cookie sends it as the logged-in
        // user.
        RawClient client(server_->port());
        // With the session the test's user logged in with.
        const std::string cookie(SessionCookies(HttpOptions{}, server_->BaseUrl()).View());
        ASSERT_TRUE(client.Send("GET /" + pathAndQuery +
                                " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"));
        EXPECT_EQ(StatusOf(client.ReadAnswer()), status) << pathAndQuery;
    }

    std::int32_t cat_ = 0, folder_ = 0;
    std::string before_;
};

TEST_P(Refusals, WrongKey) {
    std::string url = Url(Op::FavoriteFolderAdd, {Num(cat_), "0", EncryptText("새 폴더")});
    // The key is the last 32 characters of the built URL; here it is replaced with zeros.
    url.replace(url.size() - 32, 32, std::string(32, '0'));
    ExpectRefused(url);
    // The key of another user.
    std::string other = Url(Op::FavoriteRemove, {Num(cat_), Num(folder_)}, "someone");
    // The same operation and values built for "someone" yield a key that must not be accepted for
    // "refusal".
    const std::string key = other.substr(other.size() - 32);
    std::string mine = Url(Op::FavoriteRemove, {Num(cat_), Num(folder_)});
    mine.replace(mine.size() - 32, 32, key);
    ExpectRefused(mine);
    // A key over another category.
    std::string moved = Url(Op::FavoriteRemove, {Num(cat_ + 1), Num(folder_)});
    const std::string movedKey = moved.substr(moved.size() - 32);
    mine = Url(Op::FavoriteRemove, {Num(cat_), Num(folder_)});
    mine.replace(mine.size() - 32, 32, movedKey);
    ExpectRefused(mine);
}

TEST_P(Refusals, MissingKeyOrParameter) {
    const std::string url = Url(Op::FavoriteRemove, {Num(cat_), Num(folder_)});
    // In turn: no key, no idx, remove_category with a key but no category, and a script with no
    // query at all.
    ExpectRefused(url.substr(0, url.find("&key=")));
    ExpectRefused(Without(url, "idx"));
    ExpectRefused("favorite_remove_category.vkp?id=refusal&key=" +
                  Md5Hex("refusal" + Num(cat_) + "removecategory"));
    ExpectRefused("favorite_remove.vkp");
}

TEST_P(Refusals, OversizedValue) {
    // 19000 plain bytes give a cipher text longer than 24576 characters, which the assertion
    // confirms before relying on it.
    const std::string longCipher = EncryptText(std::string(19000, 'x'));
    ASSERT_GT(longCipher.size(), 24576u);
    ExpectRefused(Url(Op::FavoriteFolderAdd, {Num(cat_), "0", longCipher}));
    ExpectRefused(
        Url(Op::FavoriteSiteAdd, {Num(cat_), "0", EncryptText("a"), longCipher, "", "", ""}));
    ExpectRefused(Url(Op::FavoriteRename, {Num(folder_), longCipher}));
    // A fourteen-digit category is past int32.
    ExpectRefused(Url(Op::FavoriteRemove, {"99999999999999", Num(folder_)}));
    // Past the limit on the request line.
    ExpectRefused(Url(Op::FavoriteRename, {Num(folder_), std::string(70000, 'A')}));
    const std::string longId(40, 'r');
    ExpectRefused(Url(Op::AddUser, {PwdCipher(longId, "pw")}, longId));
}

TEST_P(Refusals, BrokenEncoding) {
    // A well-formed request whose id is then broken, key recomputed over the
    // broken text or not: the id cannot be decoded either way.
    const std::string url = Url(Op::FavoriteRemove, {Num(cat_), Num(folder_)});
    const std::string key = url.substr(url.size() - 32);
    // A lone '%', a truncated escape, a non-hex escape, bytes that form no CP949 character, a
    // control character, and raw UTF-8.
    for (const char* id :
         {"refusal%", "refusal%2", "refusal%G0", "%FF%FE", "refusal%0A", "\xED\x99\x8D"}) {
        ExpectRefused("favorite_remove.vkp?id=" + std::string(id) + "&category=" + Num(cat_) +
                      "&idx=" + Num(folder_) + "&key=" + key);
    }
    // A name that is no base64url text.
    const std::string plain = "favorite_rename.vkp?id=refusal&idx=" + Num(folder_) +
                              "&name=%ED%95%9C&key=" + Md5Hex("refusal" + Num(folder_) + "rename");
    ExpectRefused(plain);
}

TEST_P(Refusals, ValuesThatCannotBeCipherTexts) {
    // These match IsCipherText's failing shapes: too short, the impossible length 25, and 22
    // characters with a spare bit set; each is tried in five places that expect a cipher text.
    for (const std::string& bad : {std::string("A"), std::string("AAAA"), std::string(21, 'Q'),
                                   std::string(25, 'Q'), std::string(21, 'A') + "B"}) {
        SCOPED_TRACE(bad);
        ExpectRefused(Url(Op::FavoriteFolderAdd, {Num(cat_), "0", bad}));
        ExpectRefused(Url(Op::FavoriteRename, {Num(folder_), bad}));
        ExpectRefused(Url(Op::AddCategory, {bad}));
        ExpectRefused(
            Url(Op::FavoriteSiteAdd, {Num(cat_), "0", EncryptText("a"), bad, "", "", ""}));
        ExpectRefused(Url(Op::AddUser, {bad}, "newcomer"));
    }
    // The refused AddUser created no account, so logging in as "newcomer" answers "NO ID".
    EXPECT_EQ(Login("newcomer", "pw"), "NO ID");
    // The status tells a client's fault.
    RawGetStatus(Url(Op::FavoriteFolderAdd, {Num(cat_), "0", "A"}), 400);
}

TEST_P(Refusals, TextsThatDoNotDecipherUnderTheIdsKeyAreNotStored) {
    // Well-formed cipher texts: of another id's key, and shapes no key wrote.
    const std::string foreign = EncryptWithKey(DeriveSessionKey("someone-else"), "남의 이름");
    const std::string forged = std::string(22, 'Q') + "A";  // 23 characters, 17 bytes
    for (const std::string& bad : {foreign, forged, std::string(24, 'A')}) {
        SCOPED_TRACE(bad);
        ExpectRefused(Url(Op::FavoriteFolderAdd, {Num(cat_), "0", bad}));
        ExpectRefused(Url(Op::FavoriteRename, {Num(folder_), bad}));
        ExpectRefused(Url(Op::AddCategory, {bad}));
        // Each of the five site texts takes the bad value in turn; category and parent are then
        // put in front.
        for (int position = 0; position < 5; ++position) {
            std::vector<std::string> texts{EncryptText("a"), EncryptText("https://a/"), "", "", ""};
            texts[position] = bad;
            texts.insert(texts.begin(), {Num(cat_), "0"});
            ExpectRefused(Url(Op::FavoriteSiteAdd, texts));
        }
    }
    RawGetStatus(Url(Op::FavoriteFolderAdd, {Num(cat_), "0", foreign}), 400);
}

// Names that decipher, but to nothing a user could read: blanks only, or
// bytes that are no UTF-8. Other site texts may be anything.
TEST_P(Refusals, NamesThatDecipherToNoNameAreNotStored) {
    // Blanks only, bytes that are no UTF-8, and the three-byte form of a surrogate, which UTF-8
    // does not allow.
    for (const std::string& plain :
         {std::string("   "), std::string("\xff\xfe\x80"), std::string("\xed\xa0\x80")}) {
        SCOPED_TRACE(plain);
        const std::string bad = EncryptText(plain);
        ExpectRefused(Url(Op::FavoriteFolderAdd, {Num(cat_), "0", bad}));
        ExpectRefused(Url(Op::FavoriteRename, {Num(folder_), bad}));
        ExpectRefused(Url(Op::AddCategory, {bad}));
        ExpectRefused(Url(Op::RenameCategory, {Num(cat_), bad}));
        // Here only the site name is bad; the address is real.
        ExpectRefused(
            Url(Op::FavoriteSiteAdd, {Num(cat_), "0", bad, EncryptText("https://a/"), "", "", ""}));
    }
    RawGetStatus(Url(Op::AddCategory, {EncryptText("  ")}), 400);
    // A keyword of blanks is only a site text: taken.
    EXPECT_GT(NewSite(cat_, 0, "사이트"), 0);
    EXPECT_TRUE(IsOkAnswer(
        Call(Op::FavoriteSiteAdd, {Num(cat_), "0", EncryptText("이름"), EncryptText("https://a/"),
                                   EncryptText("  "), "", ""})));
}

TEST_P(Refusals, UnknownScriptOrMethod) {
    // An unknown script, a name without ".vkp", a subdirectory, an empty path, and a path that
    // climbs upward.
    ExpectRefused("favorite_delete_all.vkp?id=refusal&category=" + Num(cat_));
    ExpectRefused("favorite_list?id=refusal&category=" + Num(cat_));
    ExpectRefused("sub/favorite_list.vkp?id=refusal&category=" + Num(cat_));
    ExpectRefused("");
    ExpectRefused("../favorite.db");
}

TEST_P(Refusals, AnotherUsersData) {
    ASSERT_EQ(Register("other", "pw"), "OK");
    // As "other", every operation aimed at refusal's category and folder must fail; afterwards
    // refusal's data must match before_.
    UseUser("other");
    for (const auto& [op, values] : std::vector<std::pair<Op, std::vector<std::string>>>{
             {Op::FavoriteList, {Num(cat_)}},
             {Op::FavoriteRemove, {Num(cat_), Num(folder_)}},
             {Op::FavoriteRename, {Num(folder_), EncryptText("x")}},
             {Op::RemoveCategory, {Num(cat_)}},
             {Op::RenameCategory, {Num(cat_), EncryptText("x")}},
             {Op::FavoriteFolderAdd, {Num(cat_), "0", EncryptText("x")}},
             {Op::FavoriteSiteAdd, {Num(cat_), "0", EncryptText("x"), "", "", "", ""}},
             {Op::SetFolderClose, {Num(folder_)}},
             {Op::FavoriteMove, {Num(cat_), Num(folder_), "0"}},
         }) {
        const std::string answer = Call(op, values);
        EXPECT_FALSE(IsOkAnswer(answer)) << Describe(op).script << " -> " << answer;
        EXPECT_NE(answer.rfind("START", 0), 0u);
    }
    UseUser("refusal");
    EXPECT_EQ(Snapshot(), before_);
}

TEST_P(Refusals, UnregisteredId) {
    // An id that never registered can neither read nor add, and nothing changes.
    UseUser("nobody");
    EXPECT_FALSE(IsOkAnswer(Call(Op::GetCategoryList, {})));
    EXPECT_FALSE(IsOkAnswer(Call(Op::AddCategory, {EncryptText("x")})));
    UseUser("refusal");
    EXPECT_EQ(Snapshot(), before_);
}

// Runs each Refusals test once for every backend that EveryBackend gives, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, Refusals, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing
