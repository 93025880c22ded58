#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// The few browser operations the watcher and the fill pass need. An adapter
// puts a real browser behind them; tests put substitute objects behind them.
// Every operation crosses into another process and may fail: an adapter
// reports a failure by throwing (BrowserError or any std::exception), and the
// callers decide how far a failure reaches.

class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kInputElementType = "HTMLInputElement";
inline constexpr std::string_view kFormElementType = "HTMLFormElement";

class HtmlElement {
public:
    virtual ~HtmlElement() = default;

    // The element's interface name: kInputElementType, kFormElementType or
    // anything else for elements the fill pass skips.
    virtual std::string TypeName() = 0;
    virtual std::string Name() = 0;
    virtual std::string Id() = 0;
    // Input elements only: the input's type in lower case ("text", "password").
    virtual std::string Type() = 0;
    // Form elements only: the action as the page wrote it.
    virtual std::string Action() = 0;
    // Where a submission would send the values: for a form, its action as
    // the browser resolves it (an absolute address; "" stands for the
    // document's own address); for an input, the resolved action of the
    // form it belongs to, or "" when it belongs to none.
    virtual std::string FormTarget() = 0;

    // Input elements only.
    virtual void SetValue(std::string_view value) = 0;
    // Form elements only: sends the form to the target the checks read,
    // without any event the page could act on first (no "submit" event, no
    // handler of the page's); fails, and sends nothing, when the form is no
    // longer the one the checks saw or would send elsewhere.
    virtual void Submit() = 0;
};

class HtmlDocument {
public:
    virtual ~HtmlDocument() = default;

    // The document's own address, which can differ from the window's address
    // while a navigation is still pending.
    virtual std::string Url() = 0;
    virtual std::string ReadyState() = 0;
    // Every element in document order. An adapter may leave out elements that
    // are neither inputs nor forms: the fill pass skips those anyway.
    virtual std::vector<std::shared_ptr<HtmlElement>> AllElements() = 0;
    // The document's child frames, index from 0.
    virtual std::size_t FrameCount() = 0;
    // The document shown in a frame, or null when there is none or when the
    // adapter may not reach it (a frame of another site).
    virtual std::shared_ptr<HtmlDocument> FrameDocument(std::size_t index) = 0;
};

class BrowserWindow {
public:
    virtual ~BrowserWindow() = default;

    virtual std::string LocationUrl() = 0;
    // What tells this page (a tab) apart from every other page of the
    // browser for as long as it is open, wherever it navigates; "" when the
    // browser cannot tell.
    virtual std::string PageId() { return {}; }
    // The title of the page the window shows, as the browser reported it.
    virtual std::string Title() = 0;
    // The top document, or null while the window has none.
    virtual std::shared_ptr<HtmlDocument> Document() = 0;
    virtual void BringToFront() = 0;
};

class BrowserWindowList {
public:
    virtual ~BrowserWindowList() = default;

    // A fresh enumeration of the open browser windows, in the browser's order.
    virtual std::vector<std::shared_ptr<BrowserWindow>> Windows() = 0;

    // Opens `url` in a page of its own and gives back the ticket by which
    // PageOf finds that page again; "" when the address went where the
    // client cannot follow it (the desktop's default browser) or nowhere.
    // A list that opens nothing gives "".
    virtual std::string OpenPage(const std::string& url) {
        static_cast<void>(url);
        return {};
    }

    // The page OpenPage opened under `ticket`, wherever it has navigated
    // since; null while the browser has not shown it yet (it may still be
    // starting) and once it has been closed.
    virtual std::shared_ptr<BrowserWindow> PageOf(const std::string& ticket) {
        if (ticket.empty())
            return nullptr;
        for (const auto& window : Windows())
            if (window->PageId() == ticket)
                return window;
        return nullptr;
    }
};

}  // namespace fav
