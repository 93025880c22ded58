// The account's protection as the service tells it (the category list's
// trailer) and keeps it (set_protection), against a service that does and
// one that does not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/category_list.h"
#include "model/protection_trailer.h"
#include "service/http_get.h"
#include "service/md5.h"
#include "service/protection_request.h"
#include "service/service_client.h"
#include "stub_server.h"

namespace fav {
namespace {

// Each answer is a category list reply. The protection is read only from a line beginning "REV,"
// that follows an "OK" status. That line needs exactly five comma fields, of which only the fourth
// (the revision) and the fifth (the check) reach the result. "REV,40,12,33,p1.Ab-_9" gives
// revision 33 and check "p1.Ab-_9". Revision 0 with an empty check is the off state, not a missing
// trailer. A check of 129 characters, or one with a blank, gives nullopt.
TEST(ProtectionTrailerOf, ReadsTheTrailerAndNothingElse) {
    const struct {
        const char* what;
        std::string answer;
        std::optional<AccountProtection> expected;
    } cases[] = {
        {"an older service", "OK\n2\n1,abc\n2,def", std::nullopt},
        {"protection on", "OK\n1\n5,abc\nREV,40,12,33,p1.Ab-_9\nCAT,5,12,40",
         AccountProtection{33, "p1.Ab-_9"}},
        {"protection off", "OK\n1\n5,abc\nREV,40,12,0,\nCAT,5,12,40", AccountProtection{0, ""}},
        {"line ends of CR LF", "OK\r\n0\r\nREV,1,1,1,p1.x\r\n", AccountProtection{1, "p1.x"}},
        {"no categories", "OK\n0\nREV,3,2,1,p1.x", AccountProtection{1, "p1.x"}},
        {"a refusal", "ERROR\nREV,1,1,1,p1.x", std::nullopt},
        {"too few fields", "OK\n0\nREV,1,1,1", std::nullopt},
        {"too many fields", "OK\n0\nREV,1,1,1,a,b", std::nullopt},
        {"a revision that is no number", "OK\n0\nREV,1,1,x1,p1.x", std::nullopt},
        {"a negative revision", "OK\n0\nREV,1,1,-1,p1.x", std::nullopt},
        {"a check out of its alphabet", "OK\n0\nREV,1,1,1,p1 x", std::nullopt},
        {"a check too long", "OK\n0\nREV,1,1,1," + std::string(129, 'a'), std::nullopt},
        {"a category named REV is a cipher text, never a line start",
         "OK\n1\n7,REV\nREV,9,9,9,p1.y", AccountProtection{9, "p1.y"}},
    };
    // The case's label goes with a failing expectation, so the failing row can be told apart in
    // the output.
    for (const auto& c : cases)
        EXPECT_EQ(ProtectionTrailerOf(c.answer), c.expected) << c.what;
}

// The trailer is invisible to the list's own reader: the same tabs with it
// and without it, as an older client sees them.
TEST(ProtectionTrailerOf, LeavesTheCategoryListAsItWas) {
    // Both parses get the same two trailing arguments, so the appended trailer is the only
    // difference between them.
    const std::string plain = "OK\n1\n5,abc";
    const CategoryList without = ParseCategoryList(plain, 0, "key");
    const CategoryList with =
        ParseCategoryList(plain + "\nREV,40,12,33,p1.x\nCAT,5,12,40", 0, "key");
    // Status, tab count and selected key must match, so a reader that knows nothing of the trailer
    // takes neither of its lines as a category.
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(with.tabs.size(), without.tabs.size());
    EXPECT_EQ(with.selectedKey, without.selectedKey);
}

// The key is the MD5 hex of the id, the check and the word "protection" run together, as in
// "hongp1.Abprotection". The base goes last and only when one is given. An empty check leaves
// "check=" empty and drops its part from the hashed text.
TEST(BuildSetProtectionUrl, NamesTheCheckItsKeyAndItsBase) {
    EXPECT_EQ(BuildSetProtectionUrl("http://h/", "hong", "p1.Ab", 7),
              "http://h/set_protection.vkp?id=hong&check=p1.Ab&key=" +
                  Md5Hex("hongp1.Abprotection") + "&base=7");
    // Turning protection off: an empty check, and no base from a computer
    // that saw none.
    EXPECT_EQ(BuildSetProtectionUrl("http://h/", "hong", "", std::nullopt),
              "http://h/set_protection.vkp?id=hong&check=&key=" + Md5Hex("hongprotection"));
}

// Two unlike refusals, a missing page (404) and a rejected request (400), both come back as
// NotOffered. Only 200 counts as stored and only 409 as changed elsewhere.
TEST(SetProtectionCheck, TellsStoredStaleOlderServiceAndNoAnswerApart) {
    const struct {
        int status;
        const char* body;
        SetProtectionOutcome outcome;
    } cases[] = {
        {200, "OK", SetProtectionOutcome::Stored},
        {409, "ERROR changed elsewhere", SetProtectionOutcome::ChangedElsewhere},
        {404, "Not Found", SetProtectionOutcome::NotOffered},
        {400, "ERROR bad check", SetProtectionOutcome::NotOffered},
    };
    for (const auto& c : cases) {
        // A new stub for each case, so targets() holds only that case's requests.
        testing::StubServer server(testing::Always(c.body, c.status));
        const ServiceClient service(server.baseUrl(), &HttpGet);
        EXPECT_EQ(SetProtectionCheck(service, "hong", "p1.x", 3), c.outcome) << c.body;
        // Exactly one request per call, whatever the status: no retry.
        ASSERT_EQ(server.targets().size(), 1u);
        // The id and the check come first in the query, in that order, ahead of the key.
        EXPECT_TRUE(server.targets()[0].starts_with("/set_protection.vkp?id=hong&check=p1.x&key="))
            << server.targets()[0];
    }
    // The fifth outcome needs a URL that nobody answers. It comes from a stub that is started and
    // then destroyed.
    std::string closedUrl;
    {
        testing::StubServer gone(testing::Always("OK"));
        // The URL is copied before the closing brace destroys the server, so its port is closed by
        // the time of the call.
        closedUrl = gone.baseUrl();
    }
    // With nothing listening, the call returns Unreached; even a request to turn protection off
    // with no base gets no other outcome.
    EXPECT_EQ(SetProtectionCheck(ServiceClient(closedUrl, &HttpGet), "hong", "", std::nullopt),
              SetProtectionOutcome::Unreached);
}

}  // namespace
}  // namespace fav
