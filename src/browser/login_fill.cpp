#include "browser/login_fill.h"

#include <exception>
#include <optional>

#include "browser/pattern_match.h"
#include "browser/site_address.h"
#include "service/code_page.h"

namespace fav {
namespace {

// One property read of one element. A failing read counts as an empty text,
// so a broken element can never lend another element's name to the match.
template <typename Read>
std::string ReadOrEmpty(Read&& read) {
    try {
        return read();
    } catch (const std::exception&) {
        return "";
    }
}

// The name the patterns are matched against: the name, or the id when the
// name is blank.
std::string NameOrId(HtmlElement& element) {
    std::string key(TrimBlanks(ReadOrEmpty([&] { return element.Name(); })));
    if (key.empty())
        key = std::string(TrimBlanks(ReadOrEmpty([&] { return element.Id(); })));
    return key;
}

// Writes one input; false when the browser refused, so a failed write is
// never counted as a filled field.
bool TrySetValue(HtmlElement& input, std::string_view value) {
    try {
        input.SetValue(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct FillProgress {
    bool idFilled = false;
    bool pwdFilled = false;
    bool formFound = false;

    bool Complete() const { return idFilled && pwdFilled && formFound; }
};

void VisitInput(HtmlElement& input, const LoginFillRequest& request, FillProgress& progress) {
    const std::string key = AsciiLower(NameOrId(input));
    const std::string type = ReadOrEmpty([&] { return input.Type(); });
    if (type == "text") {
        if (MatchesPatternList(request.Patterns.IdPatterns, key) && !request.Stopped() &&
            TrySetValue(input, request.LoginId))
            progress.idFilled = true;
    } else if (type == "password") {
        if (MatchesPatternList(request.Patterns.PwdPatterns, key) && !request.Stopped() &&
            TrySetValue(input, request.LoginPassword))
            progress.pwdFilled = true;
    }
    // Hidden fields, buttons, check boxes and the like are left alone.
}

void VisitForm(const std::shared_ptr<HtmlElement>& form, const LoginFillRequest& request,
               FillProgress& progress, std::shared_ptr<HtmlElement>& submitForm) {
    const std::string key = NameOrId(*form);
    if (!key.empty() && MatchesPatternList(request.Patterns.LoginPatterns, key)) {
        submitForm = form;
        progress.formFound = true;
    }
    // The action is a fallback only until some form has been found.
    if (!progress.formFound) {
        const std::string action(TrimBlanks(ReadOrEmpty([&] { return form->Action(); })));
        if (MatchesPatternList(request.Patterns.LoginPatterns, action)) {
            submitForm = form;
            progress.formFound = true;
        }
    }
}

FillProgress FillElements(const std::vector<std::shared_ptr<HtmlElement>>& elements,
                          const LoginFillRequest& request,
                          std::shared_ptr<HtmlElement>& submitForm) {
    FillProgress progress;
    for (const auto& element : elements) {
        const std::string typeName = ReadOrEmpty([&] { return element->TypeName(); });
        if (typeName == kInputElementType)
            VisitInput(*element, request, progress);
        else if (typeName == kFormElementType)
            VisitForm(element, request, progress, submitForm);
        if (progress.Complete())
            break;
    }
    return progress;
}

bool IsPasswordInput(HtmlElement& element) {
    return ReadOrEmpty([&] { return element.TypeName(); }) == kInputElementType &&
           ReadOrEmpty([&] { return element.Type(); }) == "password";
}

bool HasPasswordInput(const std::vector<std::shared_ptr<HtmlElement>>& elements) {
    for (const auto& element : elements)
        if (IsPasswordInput(*element))
            return true;
    return false;
}

bool HasMatchingPasswordInput(const std::vector<std::shared_ptr<HtmlElement>>& elements,
                              const LoginFillRequest& request) {
    for (const auto& element : elements)
        if (IsPasswordInput(*element) &&
            MatchesPatternList(request.Patterns.PwdPatterns, AsciiLower(NameOrId(*element))))
            return true;
    return false;
}

// The target of one element; nothing when it cannot be read, which no caller
// may take for a harmless target.
std::optional<std::string> ReadTarget(HtmlElement& element) {
    try {
        return std::string(TrimBlanks(element.FormTarget()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a field or form would send the login anywhere but the site. A form
// with no target sends to the document itself, which is the site's; an input
// with none belongs to no form.
bool SendsElsewhere(HtmlElement& element, const LoginFillRequest& request,
                    std::string& refusedTarget) {
    const std::optional<std::string> target = ReadTarget(element);
    if (!target) {
        refusedTarget.clear();
        return true;
    }
    if (target->empty() || TargetMayReceiveLogin(request.SiteUrl, request.WatchDomain, *target))
        return false;
    refusedTarget = *target;
    return true;
}

// Looks at every field the pass could fill and every form it could submit
// before anything is written: a page whose login would leave the site gets
// nothing, not even the id.
bool LoginLeavesTheSite(const std::vector<std::shared_ptr<HtmlElement>>& elements,
                        const LoginFillRequest& request, std::string& refusedTarget) {
    for (const auto& element : elements) {
        const std::string typeName = ReadOrEmpty([&] { return element->TypeName(); });
        bool candidate = false;
        if (typeName == kInputElementType) {
            const std::string key = AsciiLower(NameOrId(*element));
            const std::string type = ReadOrEmpty([&] { return element->Type(); });
            candidate =
                (type == "text" && MatchesPatternList(request.Patterns.IdPatterns, key)) ||
                (type == "password" && MatchesPatternList(request.Patterns.PwdPatterns, key));
        } else if (typeName == kFormElementType) {
            const std::string key = NameOrId(*element);
            const std::string action(TrimBlanks(ReadOrEmpty([&] { return element->Action(); })));
            candidate = (!key.empty() && MatchesPatternList(request.Patterns.LoginPatterns, key)) ||
                        MatchesPatternList(request.Patterns.LoginPatterns, action);
        }
        if (candidate && SendsElsewhere(*element, request, refusedTarget))
            return true;
    }
    return false;
}

// Fills one document of the watched domain, unless the login may not go there.
bool FillDocument(HtmlDocument& doc, const LoginFillRequest& request,
                  std::shared_ptr<HtmlElement>& submitForm, LoginFillResult& result) {
    const auto elements = doc.AllElements();
    // Waiting for the password page: a document without a password input to
    // fill is the id page still, or a page in between; it is left alone.
    if (request.PasswordStep && !HasMatchingPasswordInput(elements, request))
        return false;
    if (!PageMayReceiveLogin(request.SiteUrl, doc.Url())) {
        result.refusal = FillRefusal::PageNotHttps;
        return false;
    }
    if (LoginLeavesTheSite(elements, request, result.refusedTarget)) {
        result.refusal = FillRefusal::ForeignFormTarget;
        return false;
    }
    const FillProgress progress = FillElements(elements, request, submitForm);
    if (!progress.idFilled && !progress.pwdFilled)
        return false;
    result.idFilled = progress.idFilled;
    result.passwordFilled = progress.pwdFilled;
    result.passwordInputSeen = progress.pwdFilled || HasPasswordInput(elements);
    return true;
}

}  // namespace

std::string RefusalMessage(const LoginFillResult& result) {
    switch (result.refusal) {
        case FillRefusal::None:
            break;
        case FillRefusal::ForeignFormTarget:
            if (result.refusedTarget.empty())
                return "이 페이지의 로그인 양식이 어디로 보내는지 알 수 없어 저장된 아이디와 "
                       "비밀번호를 넣지 않았습니다.";
            return "이 페이지의 로그인 양식은 사이트가 아닌 다른 곳(" + result.refusedTarget +
                   ")으로 보내도록 되어 있어 저장된 아이디와 비밀번호를 넣지 않았습니다.";
        case FillRefusal::PageNotHttps:
            return "이 사이트는 https 주소로 저장되어 있는데 열린 페이지가 암호화되지 않은 "
                   "http 페이지여서 아이디와 비밀번호를 넣지 않았습니다.";
        case FillRefusal::NoPasswordPage:
            return "아이디는 넣었지만 같은 창에 이 사이트의 비밀번호 입력 페이지가 나타나지 "
                   "않아 비밀번호는 넣지 못했습니다. 비밀번호는 직접 입력해 주세요.";
    }
    return {};
}

bool IsDocumentOfDomain(HtmlDocument& doc, std::string_view domain) {
    try {
        return DomainOfUrl(doc.Url()) == domain;
    } catch (const std::exception&) {
        return false;
    }
}

bool FillLoginFields(HtmlDocument* doc, const LoginFillRequest& request,
                     std::shared_ptr<HtmlElement>& submitForm) {
    if (doc == nullptr)
        return false;
    LoginFillResult refused;  // this caller asks only whether something was filled
    return FillDocument(*doc, request, submitForm, refused);
}

LoginFillResult FillLoginPage(HtmlDocument* doc, const LoginFillRequest& request,
                              std::shared_ptr<HtmlElement>& submitForm) {
    submitForm.reset();
    LoginFillResult result;
    try {
        bool filled = false;
        if (doc != nullptr) {
            // Only documents of the watched domain get the login; a frame
            // from another site never sees the stored id or password.
            if (IsDocumentOfDomain(*doc, request.WatchDomain))
                filled = FillDocument(*doc, request, submitForm, result);
            if (!filled) {
                const std::size_t frameCount = doc->FrameCount();
                for (std::size_t i = 0; i < frameCount && !filled; ++i) {
                    const auto frame = doc->FrameDocument(i);
                    if (frame && IsDocumentOfDomain(*frame, request.WatchDomain))
                        filled = FillDocument(*frame, request, submitForm, result);
                }
            }
        }
        if (filled)
            result.refusal = FillRefusal::None;  // another document of the page took it
        result.filled = filled;
        // Sent without the page's submit handlers: a handler could change
        // where the form goes after the checks, or send the fields itself.
        if (submitForm && request.UseAutoLogin && !request.Stopped())
            submitForm->Submit();
        return result;
    } catch (const std::exception&) {
        // Whatever was filled stays filled; the pass simply reports failure.
        result.filled = false;
        result.idFilled = false;
        result.passwordFilled = false;
        return result;
    }
}

}  // namespace fav
