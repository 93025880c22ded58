#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_objects.h"
#include "platform_core/chromium/chromium_connection.h"
#include "platform_core/chromium/page_evaluator.h"
#include "platform_core/chromium/page_scripts.h"

namespace fav {

// A Chromium page target: what the client calls a browser window.
class ChromiumWindow final : public BrowserWindow {
public:
    ChromiumWindow(std::shared_ptr<ChromiumConnection> connection, std::string targetId,
                   std::string url, std::string title = {});

    // The address the browser reported when the window list was read.
    std::string LocationUrl() override { return url_; }
    // The target id, which a tab keeps through every navigation.
    std::string PageId() override { return targetId_; }
    // The page's title as the browser reported it with the address.
    std::string Title() override { return title_; }
    std::shared_ptr<HtmlDocument> Document() override;
    void BringToFront() override;

    const std::string& TargetId() const { return targetId_; }
    // Evaluates a script in the window's top document and returns its value.
    nlohmann::json Evaluate(const std::string& expression);

private:
    std::shared_ptr<ChromiumConnection> connection_;
    std::string targetId_;
    std::string url_;
    std::string title_;
};

// One document of a page: the top document or a same-origin frame's. Only
// scripts evaluated in the page reach it, so any browser that evaluates them
// (Chromium, Firefox) shares this class.
class ChromiumDocument final : public HtmlDocument,
                               public std::enable_shared_from_this<ChromiumDocument> {
public:
    ChromiumDocument(std::shared_ptr<PageEvaluator> connection, std::string targetId,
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
class ChromiumElement final : public HtmlElement {
public:
    ChromiumElement(std::shared_ptr<ChromiumDocument> document, std::size_t index,
                    ElementSnapshot seen);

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
    std::shared_ptr<ChromiumDocument> document_;
    std::size_t index_;
    ElementSnapshot seen_;
};

}  // namespace fav
