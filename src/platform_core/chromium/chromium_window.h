#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_objects.h"
#include "platform_core/chromium/chromium_connection.h"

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

}  // namespace fav
