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
        if (MatchesPatternList(request.Patterns.IdPatterns, key) &&
            TrySetValue(input, request.LoginId))
            progress.idFilled = true;
    } else if (type == "password") {
        if (MatchesPatternList(request.Patterns.PwdPatterns, key) &&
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

}  // namespace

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
    FillProgress progress;
    for (const auto& element : doc->AllElements()) {
        const std::string typeName = ReadOrEmpty([&] { return element->TypeName(); });
        if (typeName == kInputElementType)
            VisitInput(*element, request, progress);
        else if (typeName == kFormElementType)
            VisitForm(element, request, progress, submitForm);
        if (progress.Complete())
            break;
    }
    return progress.idFilled || progress.pwdFilled;
}

bool FillLoginPage(HtmlDocument* doc, const LoginFillRequest& request,
                   std::shared_ptr<HtmlElement>& submitForm) {
    submitForm.reset();
    try {
        bool filled = false;
        if (doc != nullptr) {
            // Only documents of the watched domain get the login; a frame
            // from another site never sees the stored id or password.
            if (IsDocumentOfDomain(*doc, request.WatchDomain))
                filled = FillLoginFields(doc, request, submitForm);
            if (!filled) {
                const std::size_t frameCount = doc->FrameCount();
                for (std::size_t i = 0; i < frameCount && !filled; ++i) {
                    const auto frame = doc->FrameDocument(i);
                    if (frame && IsDocumentOfDomain(*frame, request.WatchDomain))
                        filled = FillLoginFields(frame.get(), request, submitForm);
                }
            }
        }
        if (submitForm && request.UseAutoLogin) {
            // The page's own submit handler runs first, as a user's click
            // would run it; then the form is sent.
            submitForm->FireEvent("onsubmit");
            submitForm->Submit();
        }
        return filled;
    } catch (const std::exception&) {
        // Whatever was filled stays filled; the pass simply reports failure.
        return false;
    }
}

}  // namespace fav
