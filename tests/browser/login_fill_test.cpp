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
    LoginFillRequest Request(bool autoLogin = true) const {
        return LoginFillRequest{"example.com", "hong", "s3cret",
                                LoginPatternLists{idPatterns, pwdPatterns, loginPatterns},
                                autoLogin};
    }

    std::shared_ptr<FakeDocument> Page(std::vector<std::shared_ptr<FakeElement>> elements,
                                       const char* url = kSite) {
        auto doc = std::make_shared<FakeDocument>(url);
        doc->elements = std::move(elements);
        return doc;
    }

    bool FillPage(FakeDocument& doc, bool autoLogin = true) {
        return FillLoginPage(&doc, Request(autoLogin), submitForm);
    }

    std::vector<std::string> idPatterns = SplitAtLineFeeds("*userid*\nuser_id\n");
    std::vector<std::string> pwdPatterns = SplitAtLineFeeds("passwd\npw\n");
    std::vector<std::string> loginPatterns = SplitAtLineFeeds("loginform\n*login*\n");
    std::shared_ptr<HtmlElement> submitForm;
};

TEST_F(FillLoginTest, FillsTheTopDocumentAndSubmitsAfterTheSubmitHandler) {
    auto form = Form("loginForm", "", "/do");
    auto id = TextInput("userid");
    auto pwd = PasswordInput("passwd");
    auto page = Page({OtherElement("HTMLDivElement", "userid"), form, id, pwd});

    EXPECT_TRUE(FillPage(*page));

    EXPECT_EQ(id->value, "hong");
    EXPECT_EQ(pwd->value, "s3cret");
    EXPECT_EQ(submitForm, form);
    EXPECT_EQ(form->calls, (std::vector<std::string>{"event:onsubmit", "submit"}));
}

TEST_F(FillLoginTest, WithAutoLoginOffFillsButSubmitsNothing) {
    auto form = Form("loginform", "", "");
    auto id = TextInput("userid");
    auto page = Page({form, id, PasswordInput("passwd")});

    EXPECT_TRUE(FillPage(*page, /*autoLogin=*/false));

    EXPECT_EQ(id->value, "hong");
    EXPECT_TRUE(form->calls.empty());
}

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

TEST_F(FillLoginTest, TwoMatchingIdInputsAreBothFilledBeforeTheFormIsFound) {
    auto first = TextInput("userid");
    auto second = TextInput("user_id");
    auto page = Page({first, second, PasswordInput("passwd"), Form("loginform", "", "")});

    EXPECT_TRUE(FillPage(*page));

    EXPECT_EQ(first->value, "hong");
    EXPECT_EQ(second->value, "hong");
}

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

TEST_F(FillLoginTest, NoMatchingInputStillSubmitsAMatchingForm) {
    auto form = Form("loginform", "", "");
    auto search = TextInput("query");
    auto page = Page({form, search});

    EXPECT_FALSE(FillPage(*page));

    EXPECT_FALSE(search->written);
    EXPECT_TRUE(form->Submitted());
}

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

TEST_F(FillLoginTest, ATopDocumentOfAnotherDomainIsNotFilled) {
    auto id = TextInput("userid");
    auto page = Page({Form("loginform", "", ""), id}, "http://example.com.evil.org/");

    EXPECT_FALSE(FillPage(*page));

    EXPECT_FALSE(id->written);
    EXPECT_EQ(submitForm, nullptr);
}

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

TEST_F(FillLoginTest, AnInputThatRefusesItsValueDoesNotCountAsFilled) {
    auto refusing = TextInput("userid");
    refusing->failSetValue = true;
    auto page = Page({refusing});

    EXPECT_FALSE(FillPage(*page));
}

TEST_F(FillLoginTest, AFailingSubmitHandlerStopsTheSubmissionAndThePassFails) {
    auto form = Form("loginform", "", "");
    form->failFireEvent = true;
    auto id = TextInput("userid");
    auto page = Page({form, id});

    EXPECT_FALSE(FillPage(*page));

    EXPECT_EQ(id->value, "hong");  // stays filled
    EXPECT_TRUE(form->calls.empty());
}

TEST_F(FillLoginTest, AnUnreadableDocumentFillsNothing) {
    auto page = Page({TextInput("userid")});
    page->failAll = true;
    EXPECT_FALSE(FillPage(*page));
    EXPECT_FALSE(FillLoginPage(nullptr, Request(), submitForm));
    EXPECT_FALSE(FillLoginFields(nullptr, Request(), submitForm));
}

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

}  // namespace
}  // namespace fav
