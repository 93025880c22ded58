#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_objects.h"
#include "platform_core/driven/page_evaluator.h"
#include "platform_core/driven/page_scripts.h"

namespace fav {

// One document of a page: the top document or a same-origin frame's. Only
// scripts evaluated in the page reach it, so every browser that evaluates
// them (Chromium, Firefox) shares this class.
class PageDocument final : public HtmlDocument, public std::enable_shared_from_this<PageDocument> {
public:
    PageDocument(std::shared_ptr<PageEvaluator> connection, std::string targetId,
                 std::vector<std::size_t> framePath, std::optional<std::string> boundUrl);

    std::string Url() override;
    std::string ReadyState() override;
    std::vector<std::shared_ptr<HtmlElement>> AllElements() override;
    std::size_t FrameCount() override;
    std::shared_ptr<HtmlDocument> FrameDocument(std::size_t index) override;

    // Runs a script body against this document and returns its value.
    nlohmann::json Run(std::string_view body);

private:
    std::shared_ptr<PageEvaluator> connection_;
    std::string targetId_;
    std::vector<std::size_t> framePath_;
    std::optional<std::string> boundUrl_;
};

// An input or form as the document's snapshot saw it. Reads answer from the
// snapshot; writes go to the page after checking the element is unchanged.
class PageElement final : public HtmlElement {
public:
    PageElement(std::shared_ptr<PageDocument> document, std::size_t index, ElementSnapshot seen);

    std::string TypeName() override { return seen_.typeName; }
    std::string Name() override { return seen_.name; }
    std::string Id() override { return seen_.id; }
    std::string Type() override { return seen_.type; }
    std::string Action() override { return seen_.action; }
    // As the snapshot saw it; a write or submit fails once it has changed.
    std::string FormTarget() override { return seen_.target; }
    void SetValue(std::string_view value) override;
    void Submit() override;

private:
    std::shared_ptr<PageDocument> document_;
    std::size_t index_;
    ElementSnapshot seen_;
};

}  // namespace fav
