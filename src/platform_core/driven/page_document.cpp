/*
 * Every query runs a script body through the shared PageEvaluator on one target, wrapped by
 * DocumentScript with this document's frame path and bound address. The page answers with a pair,
 * the document's address and the body's value. The first answer fixes that address for the
 * object's life. AllElements turns the page's list into PageElement objects that each hold the
 * document, their position in that list and what was seen there, and pass both back with every
 * write or submit. FrameDocument makes a child document one frame deeper on the same target.
 */
#include "platform_core/driven/page_document.h"

#include <exception>
#include <utility>

namespace fav {
namespace {

// Null, a number or any other non-string value reads as "", never as an error.
std::string StringOrEmpty(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

PageDocument::PageDocument(std::shared_ptr<PageEvaluator> connection, std::string targetId,
                           std::vector<std::size_t> framePath, std::optional<std::string> boundUrl)
    : connection_(std::move(connection)),
      targetId_(std::move(targetId)),
      framePath_(std::move(framePath)),
      boundUrl_(std::move(boundUrl)) {}

nlohmann::json PageDocument::Run(std::string_view body) {
    const nlohmann::json answer =
        connection_->Evaluate(targetId_, DocumentScript(framePath_, boundUrl_, body));
    // Anything but [string, value] means the script did not run as wrapped, so nothing in it is
    // used.
    if (!answer.is_array() || answer.size() != 2 || !answer[0].is_string())
        throw BrowserError("the page gave an unexpected answer");
    // From now on this object stands for the document at this address only.
    if (!boundUrl_)
        boundUrl_ = answer[0].get<std::string>();
    return answer[1];
}

std::string PageDocument::Url() {
    // Bound to its address once seen: every later script fails should the
    // document have gone, so asking the page again would tell nothing new.
    if (boundUrl_)
        return *boundUrl_;
    return StringOrEmpty(Run(UrlBody()));
}

std::string PageDocument::ReadyState() {
    return StringOrEmpty(Run(ReadyStateBody()));
}

std::vector<std::shared_ptr<HtmlElement>> PageDocument::AllElements() {
    const nlohmann::json list = Run(ElementsBody());
    if (!list.is_array())
        throw BrowserError("the page gave an unexpected element list");
    std::vector<std::shared_ptr<HtmlElement>> elements;
    elements.reserve(list.size());
    // Needs the document to be owned by a shared_ptr; otherwise this throws std::bad_weak_ptr.
    const auto self = shared_from_this();
    // The element's index is its position in the page's list, so the page must list elements in a
    // stable order for writes to find the same one.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& fields = list[i];
        if (!fields.is_array() || fields.size() != 6)
            throw BrowserError("the page gave an unexpected element");
        ElementSnapshot seen{StringOrEmpty(fields[0]), StringOrEmpty(fields[1]),
                             StringOrEmpty(fields[2]), StringOrEmpty(fields[3]),
                             StringOrEmpty(fields[4]), StringOrEmpty(fields[5])};
        elements.push_back(std::make_shared<PageElement>(self, i, std::move(seen)));
    }
    return elements;
}

std::size_t PageDocument::FrameCount() {
    const nlohmann::json count = Run(FrameCountBody());
    // A negative, fractional or non-number answer counts as no frames.
    return count.is_number_unsigned() ? count.get<std::size_t>() : 0;
}

std::shared_ptr<HtmlDocument> PageDocument::FrameDocument(std::size_t index) {
    const nlohmann::json url = Run(FrameUrlBody(index));
    // Another origin's frame cannot be reached from this page at all.
    if (!url.is_string())
        return nullptr;
    // For example, frame path {1} and index 0 give {1, 0}. The child starts bound to the frame's
    // address, so its first Run does not rebind it.
    std::vector<std::size_t> path = framePath_;
    path.push_back(index);
    return std::make_shared<PageDocument>(connection_, targetId_, std::move(path),
                                          url.get<std::string>());
}

PageElement::PageElement(std::shared_ptr<PageDocument> document, std::size_t index,
                         ElementSnapshot seen)
    : document_(std::move(document)), index_(index), seen_(std::move(seen)) {}

void PageElement::SetValue(std::string_view value) {
    try {
        document_->Run(SetValueBody(index_, seen_, value));
    } catch (const std::exception&) {
        // The value may be the password: no detail of this failure leaves here.
        throw BrowserError("the page did not take a field's value");
    }
}

// Unlike SetValue, failures here pass on with their own detail.
void PageElement::Submit() {
    document_->Run(SubmitBody(index_, seen_));
}

}  // namespace fav
