#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace fav {

// Runs a script in one page of a browser and gives back its value as JSON.
// The page documents and elements (PageDocument, PageElement) need
// nothing else of a browser, so every adapter whose browser can evaluate a
// script in a page shares them, and with them one set of page scripts.
// Throws BrowserError when the page or the browser fails.
class PageEvaluator {
public:
    virtual ~PageEvaluator() = default;
    virtual nlohmann::json Evaluate(const std::string& pageId, const std::string& expression) = 0;
};

}  // namespace fav
