/*
 * Tests for FillLoginPage and FillLoginFields, run against fake documents built from fake
 * elements. They check which inputs receive the id or password, which form is chosen and
 * submitted, and when a whole pass is refused. The fixture builds each request from its own
 * pattern lists and site URL at call time. It passes the same submitForm pointer into every call
 * and keeps the last result, so a test can change patterns or siteUrl before a pass and then read
 * both the chosen form and the result flags afterwards.
 */
#include "browser/login_fill.h"

#include <gtest/gtest.h>

#include "fake_browser.h"
#include "service/session_state.h"

namespace fav {
namespace {

using testing::FakeDocument;
using testing::FakeElement;
using testing::Form;
using testing::Input;
using testing::OtherElement;
using testing::PasswordInput;
using testing::TextInput;

constexpr const char* kSite = "http://www.example.com/member/login";

class FillLoginTest : public ::testing::Test {
protected:
    // Reads the pattern fields and siteUrl each time it is called, so a test that reassigns
    // loginPatterns or siteUrl before FillPage changes what that pass matches against.
    LoginFillRequest Request(bool autoLogin = true) const {
        return LoginFillRequest{
            "example.com", "hong",
            "s3cret",      LoginPatternLists{idPatterns, pwdPatterns, loginPatterns},
            autoLogin,     siteUrl};
    }

    // Each call makes a new document, so an element's recorded writes and calls belong to the one
    // page built for a case.
    std::shared_ptr<FakeDocument> Page(std::vector<std::shared_ptr<FakeElement>> elements,
                                       const char* url = kSite) {
        auto doc = std::make_shared<FakeDocument>(url);
        doc->elements = std::move(elements);
        return doc;
    }

    // Only the filled flag is returned; the id, password, refusal and target details are kept in
    // lastResult for later checks.
    bool FillPage(FakeDocument& doc, bool autoLogin = true) {
        lastResult = FillLoginPage(&doc, Request(autoLogin), submitForm);
        return lastResult.filled;
    }

    // The stars on "*userid*" let names such as "my_userid" match, while "user_id" matches only
    // that exact name.
    std::vector<std::string> idPatterns = SplitAtLineFeeds("*userid*\nuser_id\n");
    std::vector<std::string> pwdPatterns = SplitAtLineFeeds("passwd\npw\n");
    std::vector<std::string> loginPatterns = SplitAtLineFeeds("loginform\n*login*\n");
    // Receives the form the pass chose to submit, and is set back to nullptr by a pass that finds
    // no login form (see APageWithoutLoginFormSubmitsNothingFromAnEarlierPass).
    std::shared_ptr<HtmlElement> submitForm;
    std::string siteUrl = kSite;
    LoginFillResult lastResult;
};

// The div carries a matching name but is not an input, so it must be passed over. "loginForm"
// matches the pattern "loginform" only because names are lower-cased.
TEST_F(FillLoginTest, FillsTheTopDocumentAndSubmitsItsLoginFormOnce) {
    auto form = Form("loginForm", "", "/do");
    auto id = TextInput("userid");
    auto pwd = PasswordInput("passwd");
    auto page = Page({OtherElement("HTMLDivElement", "userid"), form, id, pwd});

    // The expected calls list holds just "submit": the form is sent once, and no event of the
    // page's runs before it.
    EXPECT_TRUE(FillPage(*page));

    EXPECT_EQ(id->value, "hong");
    EXPECT_EQ(pwd->value, "s3cret");
    EXPECT_EQ(submitForm, form);
    // Sent once, and no event of the page's runs first.
    EXPECT_EQ(form->calls, (std::vector<std::string>{"submit"}));
    EXPECT_TRUE(lastResult.idFilled);
    EXPECT_TRUE(lastResult.passwordFilled);
    EXPECT_TRUE(lastResult.passwordInputSeen);
}

// Both inputs are filled as with auto-login on; the form is still looked up, but with auto-login
// off no call reaches it.
TEST_F(FillLoginTest, WithAutoLoginOffFillsButSubmitsNothing) {
    auto form = Form("loginform", "", "");
    auto id = TextInput("userid");
    auto page = Page({form, id, PasswordInput("passwd")});

    EXPECT_TRUE(FillPage(*page, /*autoLogin=*/false));

    EXPECT_EQ(id->value, "hong");
    EXPECT_TRUE(form->calls.empty());
}

// Each row is one input alone on a page. An expected value of nullptr means the pass must neither
// write it nor report the page as filled.
TEST_F(FillLoginTest, InputsAreMatchedByNameOrElseIdOfTheirOwnType) {
    const struct {
        const char* name;
        const char* id;
        const char* type;
        const char* expectedValue;  // nullptr: left alone
    } cases[] = {
        {"UserID", "", "text", "hong"},      // names are lower-cased
        {"  user_id ", "", "text", "hong"},  // and trimmed
        {"", "my_userid", "text", "hong"},   // id when the name is empty
        {" ", "user_id", "text", "hong"},    // or blank
        {"q", "userid", "text", nullptr},    // the id only stands in for no name
        {"pw", "", "password", "s3cret"},
        {"userid", "", "password", nullptr},  // an id name on a password input
        {"passwd", "", "text", nullptr},      // a password name on a text input
        {"userid", "", "hidden", nullptr},
        {"userid", "", "email", nullptr},
        {"userid", "", "checkbox", nullptr},
        {"search", "", "text", nullptr},
    };
    // The input's name, id and type are joined into a label, so a failing row can be told apart in
    // the output.
    for (const auto& c : cases) {
        auto input = Input(c.name, c.id, c.type);
        auto page = Page({input});
        const bool filled = FillPage(*page);
        const std::string label = std::string(c.name) + "/" + c.id + "/" + c.type;
        EXPECT_EQ(filled, c.expectedValue != nullptr) << label;
        EXPECT_EQ(input->written, c.expectedValue != nullptr) << label;
        if (c.expectedValue != nullptr) {
            EXPECT_EQ(input->value, c.expectedValue) << label;
        }
    }
}

// A form matches by its name, by its id only when the name is empty or blank, and by its action
// only when neither of those matched.
TEST_F(FillLoginTest, TheLoginFormIsFoundByNameIdOrAction) {
    const struct {
        const char* name;
        const char* id;
        const char* action;
        bool found;
    } cases[] = {
        {"LoginForm", "", "", true},                // name, lower-cased by the matcher
        {"", "loginform", "", true},                // id when the name is empty
        {"  ", "loginform", "", true},              // or blank
        {"search", "loginform", "", false},         // the id does not stand in for a name
        {"search", "", "/member/login.php", true},  // the action as a fallback
        {"", "", "/member/login.php", true},
        {"search", "", "/find.php", false},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        auto form = Form(c.name, c.id, c.action);
        auto page = Page({form, TextInput("userid")});
        FillPage(*page);
        const std::string label = std::string(c.name) + "/" + c.id + "/" + c.action;
        EXPECT_EQ(submitForm == form, c.found) << label;
        EXPECT_EQ(form->Submitted(), c.found) << label;
    }
}

// With "*" every form matches. byAction is found first through its action; unnamed would match the
// same way but cannot replace it. named "box" matches by name and so replaces it, ending as the
// submitted form.
TEST_F(FillLoginTest, AnEntryStarMatchesEveryFormAndLaterNamedFormsReplaceTheFirst) {
    loginPatterns = SplitAtLineFeeds("*\n");
    auto byAction = Form("", "", "/anything");
    auto unnamed = Form("", "", "/other");
    auto named = Form("box", "", "");
    auto page = Page({byAction, unnamed, named});

    FillPage(*page);

    EXPECT_EQ(submitForm, named);
    EXPECT_FALSE(byAction->Submitted());
}

// The action "/login.php" would match "*login*", but a form has already been found, so only
// byName, whose id "member_login" matches, may take over from first.
TEST_F(FillLoginTest, OnceAFormIsFoundOnlyNameOrIdCanReplaceIt) {
    auto first = Form("loginform", "", "");
    auto byActionOnly = Form("search", "", "/login.php");  // would match by action
    auto byName = Form("", "member_login", "");
    auto page = Page({first, byActionOnly, byName});

    FillPage(*page);

    EXPECT_EQ(submitForm, byName);
    EXPECT_FALSE(first->Submitted());
    EXPECT_FALSE(byActionOnly->Submitted());
    EXPECT_TRUE(byName->Submitted());
}

// Both id inputs are written because the pass only stops once the id, the password and a form have
// all been found, and the form here comes last.
TEST_F(FillLoginTest, TwoMatchingIdInputsAreBothFilledBeforeTheFormIsFound) {
    auto first = TextInput("userid");
    auto second = TextInput("user_id");
    auto page = Page({first, second, PasswordInput("passwd"), Form("loginform", "", "")});

    EXPECT_TRUE(FillPage(*page));

    EXPECT_EQ(first->value, "hong");
    EXPECT_EQ(second->value, "hong");
}

// After form, id and pwd are all found, the pass stops, so laterId and laterForm are never reached
// even though both would match.
TEST_F(FillLoginTest, ThePassStopsOnceIdPasswordAndFormAreFound) {
    auto form = Form("loginform", "", "");
    auto id = TextInput("userid");
    auto pwd = PasswordInput("passwd");
    auto laterId = TextInput("userid");
    auto laterForm = Form("loginform2_login", "", "");
    auto page = Page({form, id, pwd, laterId, laterForm});

    EXPECT_TRUE(FillPage(*page));

    EXPECT_FALSE(laterId->written);
    EXPECT_EQ(submitForm, form);
    EXPECT_FALSE(laterForm->Submitted());
}

// filled is false because nothing was written, yet the matching form is still submitted.
TEST_F(FillLoginTest, NoMatchingInputStillSubmitsAMatchingForm) {
    auto form = Form("loginform", "", "");
    auto search = TextInput("query");
    auto page = Page({form, search});

    EXPECT_FALSE(FillPage(*page));

    EXPECT_FALSE(search->written);
    EXPECT_TRUE(form->Submitted());
}

// The first pass leaves submitForm pointing at earlierForm. The second pass must reset it and must
// not submit that stale form.
TEST_F(FillLoginTest, APageWithoutLoginFormSubmitsNothingFromAnEarlierPass) {
    auto earlierForm = Form("loginform", "", "");
    auto earlierPage = Page({earlierForm});
    FillPage(*earlierPage);
    earlierForm->calls.clear();

    auto page = Page({TextInput("userid")});
    EXPECT_TRUE(FillPage(*page));

    EXPECT_EQ(submitForm, nullptr);
    EXPECT_TRUE(earlierForm->calls.empty());
}

TEST_F(FillLoginTest, FieldsInAFrameAreFilledThroughTheFramesLoop) {
    auto topForm = Form("loginform", "", "");
    auto top = Page({topForm, TextInput("query")});
    auto id = TextInput("userid");
    auto pwd = PasswordInput("passwd");
    auto secondId = TextInput("userid");
    auto nested = Page({TextInput("userid")});
    auto frame = Page({id, pwd}, "http://example.com/frame");
    frame->frames = {nested};  // frames inside frames are not visited
    top->frames = {nullptr, Page({}), frame, Page({secondId})};

    EXPECT_TRUE(FillPage(*top));

    EXPECT_EQ(id->value, "hong");
    EXPECT_EQ(pwd->value, "s3cret");
    EXPECT_FALSE(secondId->written);  // the loop ends at the first filled frame
    EXPECT_FALSE(nested->elements[0]->written);
    // The top document's form stays the one submitted: no frame form matched.
    EXPECT_EQ(submitForm, topForm);
    EXPECT_TRUE(topForm->Submitted());
}

// A form matched by action inside the filled frame replaces the top form, even though that top
// form matched by name.
TEST_F(FillLoginTest, AFormInTheFilledFrameReplacesTheTopDocumentsForm) {
    auto topForm = Form("loginform", "", "");
    auto frameForm = Form("", "", "/sso/login");
    auto top = Page({topForm});
    top->frames = {Page({frameForm, TextInput("userid")})};

    EXPECT_TRUE(FillPage(*top));

    EXPECT_EQ(submitForm, frameForm);
    EXPECT_FALSE(topForm->Submitted());
    EXPECT_TRUE(frameForm->Submitted());
}

// allReads stays at zero, so a frame of another domain is refused before any of its elements is
// read.
TEST_F(FillLoginTest, DocumentsOfAnotherDomainAreNeverFilled) {
    auto foreignId = TextInput("userid");
    auto foreignPwd = PasswordInput("passwd");
    auto foreignForm = Form("loginform", "", "");
    auto foreignFrame = Page({foreignForm, foreignId, foreignPwd}, "http://ads.example.net/");
    auto ownId = TextInput("userid");
    auto top = Page({});
    top->frames = {foreignFrame, Page({ownId}, "http://example.com/frame")};

    EXPECT_TRUE(FillPage(*top));

    EXPECT_FALSE(foreignId->written);
    EXPECT_FALSE(foreignPwd->written);
    EXPECT_FALSE(foreignForm->Submitted());
    EXPECT_EQ(foreignFrame->allReads, 0);  // not even read
    EXPECT_TRUE(ownId->written);
}

// The host only begins with the site's domain; that is not enough to fill it.
TEST_F(FillLoginTest, ATopDocumentOfAnotherDomainIsNotFilled) {
    auto id = TextInput("userid");
    auto page = Page({Form("loginform", "", ""), id}, "http://example.com.evil.org/");

    EXPECT_FALSE(FillPage(*page));

    EXPECT_FALSE(id->written);
    EXPECT_EQ(submitForm, nullptr);
}

// Only the element whose reads fail is skipped. The refusing input is tried and gets nothing, and
// the password input after both is still filled.
TEST_F(FillLoginTest, ABrokenElementIsSkippedAndThePassGoesOn) {
    auto broken = TextInput("userid");
    broken->failReads = true;
    auto refusing = TextInput("userid");
    refusing->failSetValue = true;
    auto pwd = PasswordInput("passwd");
    auto page = Page({broken, refusing, pwd});

    EXPECT_TRUE(FillPage(*page));

    EXPECT_FALSE(broken->written);
    EXPECT_EQ(pwd->value, "s3cret");
}

// A failed SetValue is not counted, so a page whose only match refuses its value reports filled as
// false.
TEST_F(FillLoginTest, AnInputThatRefusesItsValueDoesNotCountAsFilled) {
    auto refusing = TextInput("userid");
    refusing->failSetValue = true;
    auto page = Page({refusing});

    EXPECT_FALSE(FillPage(*page));
}

// The submit fails while the id stays written, and the pass as a whole then reports not filled.
TEST_F(FillLoginTest, ASubmitTheBrowserRefusesFailsThePass) {
    auto form = Form("loginform", "", "");
    form->failSubmit = true;
    auto id = TextInput("userid");
    auto page = Page({form, id});

    EXPECT_FALSE(FillPage(*page));

    EXPECT_EQ(id->value, "hong");  // stays filled
    EXPECT_TRUE(form->calls.empty());
}

// What the watch learns of a page: an id page has no password input at
// all; one the patterns do not know still counts as a password input.
TEST_F(FillLoginTest, ThePassTellsWhatWentInAndWhetherThePageHasAPasswordInput) {
    // "pin" matches no password pattern yet still sets passwordInputSeen, while the id page has no
    // password input of any kind.
    const struct {
        const char* name;
        std::vector<std::shared_ptr<FakeElement>> elements;
        bool idFilled, passwordFilled, passwordInputSeen;
    } cases[] = {
        {"id and password", {TextInput("userid"), PasswordInput("passwd")}, true, true, true},
        {"id page", {Form("loginform", "", ""), TextInput("userid")}, true, false, false},
        {"unknown password input", {TextInput("userid"), PasswordInput("pin")}, true, false, true},
        {"password page", {PasswordInput("passwd")}, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = Page(c.elements);
        FillPage(*page);
        EXPECT_EQ(lastResult.idFilled, c.idFilled);
        EXPECT_EQ(lastResult.passwordFilled, c.passwordFilled);
        EXPECT_EQ(lastResult.passwordInputSeen, c.passwordInputSeen);
    }
}

// Waiting for the password page: a document without a password input to
// fill (the id page, already filled and sent) is left as it is, whatever
// its form would do; the password page is filled and sent.
TEST_F(FillLoginTest, ThePasswordStepTakesOnlyAPageWithAPasswordInput) {
    // Its target points to another host, which a normal pass would refuse. In the password step
    // the page has no password input the patterns match, so it is left alone with no refusal at
    // all.
    auto idForm = Form("loginform", "", "");
    idForm->target = "http://127.0.0.2/elsewhere";
    auto id = TextInput("userid");
    auto idPage = Page({idForm, id, PasswordInput("pin")});
    LoginFillRequest request = Request();
    request.PasswordStep = true;

    lastResult = FillLoginPage(idPage.get(), request, submitForm);
    EXPECT_FALSE(lastResult.filled);
    EXPECT_EQ(lastResult.refusal, FillRefusal::None);
    EXPECT_FALSE(id->written);
    EXPECT_TRUE(idForm->calls.empty());

    auto form = Form("loginform", "", "");
    auto pwd = PasswordInput("passwd");
    auto passwordPage = Page({form, pwd});
    lastResult = FillLoginPage(passwordPage.get(), request, submitForm);
    EXPECT_TRUE(lastResult.filled);
    EXPECT_EQ(pwd->value, "s3cret");
    EXPECT_EQ(form->calls, (std::vector<std::string>{"submit"}));
}

// A null document fills nothing. The result of FillLoginPage is also used directly as a bool here.
TEST_F(FillLoginTest, AnUnreadableDocumentFillsNothing) {
    auto page = Page({TextInput("userid")});
    page->failAll = true;
    EXPECT_FALSE(FillPage(*page));
    EXPECT_FALSE(FillLoginPage(nullptr, Request(), submitForm));
    EXPECT_FALSE(FillLoginFields(nullptr, Request(), submitForm));
}

// With no patterns the action "/login" matches nothing either, so the form is not submitted.
TEST_F(FillLoginTest, EmptyPatternListsMatchNothing) {
    idPatterns.clear();
    pwdPatterns.clear();
    loginPatterns.clear();
    auto form = Form("loginform", "", "/login");
    auto id = TextInput("userid");
    auto page = Page({form, id, PasswordInput("passwd")});

    EXPECT_FALSE(FillPage(*page));

    EXPECT_FALSE(id->written);
    EXPECT_FALSE(form->Submitted());
}

// A login form of the site's page whose target is set as the browser resolved
// it, with the two fields inside it.
struct TargetedLogin {
    // The form and both inputs carry the same target, as if the browser had resolved that URL as
    // where each of them sends.
    std::shared_ptr<FakeElement> form = Form("loginform", "", "");
    std::shared_ptr<FakeElement> id = TextInput("userid");
    std::shared_ptr<FakeElement> pwd = PasswordInput("passwd");

    explicit TargetedLogin(const std::string& target) {
        form->target = target;
        id->target = target;
        pwd->target = target;
    }
    // True only when neither field was written and the form received no call at all.
    bool Untouched() const { return !id->written && !pwd->written && form->calls.empty(); }
};

TEST_F(FillLoginTest, OnlyTheSitesOwnHostAndSchemeReceiveTheLogin) {
    const struct {
        const char* site;
        const char* page;
        const char* target;
        bool filled;
    } cases[] = {
        {kSite, kSite, "http://www.example.com/member/do", true},
        {kSite, kSite, "http://example.com/do", true},       // with or without www.
        {kSite, kSite, "HTTP://WWW.EXAMPLE.COM/do", true},   // case does not matter
        {kSite, kSite, "https://www.example.com/do", true},  // up to https is fine
        {kSite, kSite, "http://other-host/steal", false},
        {kSite, kSite, "http://127.0.0.2:8080/steal", false},
        {kSite, kSite, "http://example.com.evil.org/", false},
        {kSite, kSite, "http://example.com:8080/do", false},  // another port, another host
        {kSite, kSite, "http://example.com@evil.org/", false},
        {kSite, kSite, "http://login.example.com/do", false},  // not even a subdomain
        {kSite, kSite, "javascript:steal()", false},
        {kSite, kSite, "mailto:thief@example.com", false},
        {kSite, kSite, "ftp://example.com/", false},
        {kSite, kSite, "about:blank", false},
        {"https://example.com/login", "https://example.com/login", "https://example.com/do", true},
        {"https://example.com/login", "https://example.com/login", "http://example.com/do", false},
        {"https://example.com/login", "http://example.com/login", "http://example.com/do", false},
        {"https://example.com/login", "http://example.com/login", "https://example.com/do", false},
        {"http://example.com/login", "https://example.com/login", "https://example.com/do", true},
        {"example.com/login", "http://example.com/login", "http://example.com/do", true},
    };
    // siteUrl is set before FillPage so the request built inside it carries this row's site.
    for (const auto& c : cases) {
        siteUrl = c.site;
        TargetedLogin login(c.target);
        auto page = Page({login.form, login.id, login.pwd}, c.page);
        const std::string label = std::string(c.site) + " | " + c.page + " | " + c.target;

        EXPECT_EQ(FillPage(*page), c.filled) << label;

        EXPECT_EQ(login.Untouched(), !c.filled) << label;
        EXPECT_EQ(lastResult.refusal == FillRefusal::None, c.filled) << label;
    }
}

// A foreign target refuses the whole page: nothing is written, no form is kept, and the refusal
// records the target it saw.
TEST_F(FillLoginTest, AFormSendingElsewhereGetsNothingAndTheUserIsToldWhere) {
    TargetedLogin login("http://127.0.0.2/steal");
    auto page = Page({login.form, login.id, login.pwd});

    EXPECT_FALSE(FillPage(*page));

    EXPECT_TRUE(login.Untouched());
    EXPECT_EQ(submitForm, nullptr);
    EXPECT_EQ(lastResult.refusal, FillRefusal::ForeignFormTarget);
    EXPECT_EQ(lastResult.refusedTarget, "http://127.0.0.2/steal");
    // The message must name the refused target and include the fixed Korean phrase checked below.
    const std::string message = RefusalMessage(lastResult);
    EXPECT_NE(message.find("http://127.0.0.2/steal"), std::string::npos) << message;
    EXPECT_NE(message.find("넣지 않았습니다"), std::string::npos) << message;
}

// The id sits in the site's own form, yet it is not written either: one matched field in a
// foreign-sending form refuses every field of the page.
TEST_F(FillLoginTest, AFieldOfAForeignFormSpoilsTheWholePageEvenWithoutAutoLogin) {
    // The id field sits in a form of the site; the password field in one
    // that sends elsewhere and is not the login form by name: the user's
    // own click would send it there.
    auto ownForm = Form("loginform", "", "");
    auto id = TextInput("userid");
    auto foreignForm = Form("search", "", "http://other-host/steal");
    foreignForm->target = "http://other-host/steal";
    auto pwd = PasswordInput("passwd");
    pwd->target = "http://other-host/steal";
    auto page = Page({ownForm, id, foreignForm, pwd});

    EXPECT_FALSE(FillPage(*page, /*autoLogin=*/false));

    EXPECT_FALSE(id->written);
    EXPECT_FALSE(pwd->written);
    EXPECT_EQ(lastResult.refusal, FillRefusal::ForeignFormTarget);
}

// The search form sends elsewhere, but none of its fields match a pattern and it is not the login
// form, so it does not stop the login from being filled and sent.
TEST_F(FillLoginTest, AnotherFormOfThePageThatTakesNoLoginMaySendAnywhere) {
    auto search = Form("search", "", "https://search.example.net/");
    search->target = "https://search.example.net/";
    auto query = TextInput("query");
    query->target = "https://search.example.net/";
    TargetedLogin login("http://www.example.com/member/do");
    auto page = Page({search, query, login.form, login.id, login.pwd});

    EXPECT_TRUE(FillPage(*page));

    EXPECT_FALSE(query->written);
    EXPECT_TRUE(login.form->Submitted());
    EXPECT_FALSE(search->Submitted());
}

// A target that fails to read is treated as foreign, and the refusal message is still not empty.
TEST_F(FillLoginTest, ATargetThatCannotBeReadCountsAsElsewhere) {
    TargetedLogin login("http://www.example.com/member/do");
    login.pwd->failTarget = true;
    auto page = Page({login.form, login.id, login.pwd});

    EXPECT_FALSE(FillPage(*page));

    EXPECT_TRUE(login.Untouched());
    EXPECT_EQ(lastResult.refusal, FillRefusal::ForeignFormTarget);
    EXPECT_FALSE(RefusalMessage(lastResult).empty());
}

// The site is https while the page is http, so the top document is refused with PageNotHttps, and
// the message names https.
TEST_F(FillLoginTest, APlainPageOfAnHttpsSiteIsRefusedButAFrameMayStillTakeIt) {
    siteUrl = "https://example.com/login";
    TargetedLogin plain("http://example.com/do");
    auto top = Page({plain.form, plain.id, plain.pwd}, "http://example.com/login");

    EXPECT_FALSE(FillPage(*top));
    EXPECT_TRUE(plain.Untouched());
    EXPECT_EQ(lastResult.refusal, FillRefusal::PageNotHttps);
    EXPECT_NE(RefusalMessage(lastResult).find("https"), std::string::npos);

    // A page refused at the top whose https frame of the site fills: the
    // fill stands and nothing is reported.
    TargetedLogin secure("https://example.com/do");
    // This second page holds only the earlier form and no fields. Its https frame of the site
    // fills and sends, so the pass stands with no refusal left in the result.
    auto page = Page({plain.form}, "http://example.com/login");
    page->frames = {Page({secure.form, secure.id, secure.pwd}, "https://example.com/frame")};
    EXPECT_TRUE(FillPage(*page));
    EXPECT_EQ(secure.id->value, "hong");
    EXPECT_EQ(lastResult.refusal, FillRefusal::None);
}

}  // namespace
}  // namespace fav
