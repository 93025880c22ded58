#pragma once

// Substitute browser objects: a page is a list of elements and frames that
// records every value written, event fired and submission made.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_calls.h"
#include "browser/browser_objects.h"
#include "browser/watch_clock.h"
#include "service/shell_open.h"

namespace fav::testing {

class FakeElement final : public HtmlElement {
public:
    std::string typeName;
    std::string name;
    std::string id;
    std::string type;
    std::string action;
    std::string target;  // FormTarget: "" for a form sending to its document

    bool failReads = false;
    bool failTarget = false;
    bool failSetValue = false;
    bool failSubmit = false;

    bool written = false;
    std::string value;
    std::vector<std::string> calls;  // "submit" for each submission

    std::string TypeName() override { return Read(typeName); }
    std::string Name() override { return Read(name); }
    std::string Id() override { return Read(id); }
    std::string Type() override { return Read(type); }
    std::string Action() override { return Read(action); }
    std::string FormTarget() override {
        if (failTarget)
            throw BrowserError("the form's target cannot be read");
        return Read(target);
    }
    void SetValue(std::string_view v) override {
        if (failSetValue)
            throw BrowserError("element refused the value");
        written = true;
        value = std::string(v);
    }
    void Submit() override {
        if (failSubmit)
            throw BrowserError("the form changed");
        calls.emplace_back("submit");
    }

    bool Submitted() const { return !calls.empty() && calls.back() == "submit"; }

private:
    std::string Read(const std::string& property) const {
        if (failReads)
            throw BrowserError("element is gone");
        return property;
    }
};

inline std::shared_ptr<FakeElement> Input(std::string name, std::string id, std::string type) {
    auto e = std::make_shared<FakeElement>();
    e->typeName = std::string(kInputElementType);
    e->name = std::move(name);
    e->id = std::move(id);
    e->type = std::move(type);
    return e;
}

inline std::shared_ptr<FakeElement> TextInput(std::string name) {
    return Input(std::move(name), "", "text");
}

inline std::shared_ptr<FakeElement> PasswordInput(std::string name) {
    return Input(std::move(name), "", "password");
}

inline std::shared_ptr<FakeElement> Form(std::string name, std::string id, std::string action) {
    auto e = std::make_shared<FakeElement>();
    e->typeName = std::string(kFormElementType);
    e->name = std::move(name);
    e->id = std::move(id);
    e->action = std::move(action);
    return e;
}

inline std::shared_ptr<FakeElement> OtherElement(std::string typeName, std::string name) {
    auto e = std::make_shared<FakeElement>();
    e->typeName = std::move(typeName);
    e->name = std::move(name);
    e->type = "text";
    return e;
}

class FakeDocument final : public HtmlDocument {
public:
    explicit FakeDocument(std::string address, std::string state = "complete")
        : url(std::move(address)), readyState(std::move(state)) {}

    std::string url;
    std::string readyState;
    std::vector<std::shared_ptr<FakeElement>> elements;
    std::vector<std::shared_ptr<FakeDocument>> frames;  // null: a frame without document
    bool failAll = false;
    bool failReadyState = false;
    int allReads = 0;

    std::string Url() override { return url; }
    std::string ReadyState() override {
        if (failReadyState)
            throw BrowserError("document is gone");
        return readyState;
    }
    std::vector<std::shared_ptr<HtmlElement>> AllElements() override {
        ++allReads;
        if (failAll)
            throw BrowserError("document is gone");
        return {elements.begin(), elements.end()};
    }
    std::size_t FrameCount() override { return frames.size(); }
    std::shared_ptr<HtmlDocument> FrameDocument(std::size_t index) override {
        return frames.at(index);
    }
};

class FakeWindow final : public BrowserWindow {
public:
    FakeWindow(std::string location, std::shared_ptr<FakeDocument> document)
        : locationUrl(std::move(location)), doc(std::move(document)) {}

    std::string locationUrl;
    std::shared_ptr<FakeDocument> doc;
    std::string title;
    std::string pageId;  // set when a list's OpenPage opened it
    int broughtToFront = 0;

    std::string LocationUrl() override { return locationUrl; }
    std::string PageId() override { return pageId; }
    std::string Title() override { return title; }
    std::shared_ptr<HtmlDocument> Document() override { return doc; }
    void BringToFront() override { ++broughtToFront; }
};

// A window showing a page with nothing but its address and title, as the
// site editor lists it.
inline std::shared_ptr<FakeWindow> TitledPage(const char* url, const char* title) {
    auto window = std::make_shared<FakeWindow>(url, nullptr);
    window->title = title;
    return window;
}

// A login page with a form, an id box and a password box that the pattern
// lists "*userid*", "passwd" and "loginform" find.
struct FakeLoginPage {
    explicit FakeLoginPage(const char* url, const char* state = "complete")
        : doc(std::make_shared<FakeDocument>(url, state)),
          form(Form("loginform", "", "/login")),
          id(TextInput("userid")),
          pwd(PasswordInput("passwd")) {
        doc->elements = {form, id, pwd};
    }
    std::shared_ptr<FakeDocument> doc;
    std::shared_ptr<FakeElement> form;
    std::shared_ptr<FakeElement> id;
    std::shared_ptr<FakeElement> pwd;
};

class FakeWindowList final : public BrowserWindowList {
public:
    std::vector<std::shared_ptr<FakeWindow>> windows;
    bool fail = false;
    // Where OpenPage sends an address; a window it adds is the page opened.
    // Without one the list opens nothing, as the desktop's browser.
    ShellOpener* opener = nullptr;

    std::vector<std::shared_ptr<BrowserWindow>> Windows() override {
        if (fail)
            throw BrowserError("browser is gone");
        return {windows.begin(), windows.end()};
    }
    // Every opening gets a ticket, also one whose page never shows (as in
    // a browser still starting).
    std::string OpenPage(const std::string& url) override {
        if (fail)
            throw BrowserError("browser is gone");
        if (opener == nullptr)
            return {};
        const std::size_t before = windows.size();
        opener->ShellOpen(url);
        std::string ticket = "page-" + std::to_string(++openings_);
        if (windows.size() > before)
            windows[before]->pageId = ticket;
        return ticket;
    }

private:
    int openings_ = 0;
};

// A browser that hangs: each Windows() waits until the test opens the gate
// (a latch, never the clock), and tells the test it has been asked.
class HangingWindowList final : public BrowserWindowList {
public:
    std::vector<std::shared_ptr<FakeWindow>> windows;  // set before the gate opens
    ShellOpener* opener = nullptr;                     // where OpenPage sends an address, at once

    // Opens without hanging; the page it opens is the window whose pageId
    // is kOpenedPage.
    static constexpr const char* kOpenedPage = "opened-page";
    std::string OpenPage(const std::string& url) override {
        if (opener != nullptr)
            opener->ShellOpen(url);
        return kOpenedPage;
    }

    std::vector<std::shared_ptr<BrowserWindow>> Windows() override {
        std::unique_lock lock(mutex_);
        ++asked_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return {windows.begin(), windows.end()};
    }
    // Waits until Windows() has been asked `times` times in all.
    void WaitUntilAsked(int times = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this, times] { return asked_ >= times; });
    }
    int Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    bool open_ = false;
};

class FakeOpener final : public ShellOpener {
public:
    std::vector<std::string> opened;
    void ShellOpen(const std::string& target) override { opened.push_back(target); }
};

class FakeClock final : public WatchClock {
public:
    std::chrono::seconds now{1000};
    std::chrono::seconds NowWholeSeconds() const override { return now; }
};

// The browser's thread stood in for by the caller's own: each call runs at
// once, and its answer right after it.
class InlineBrowserCalls final : public BrowserCalls {
public:
    InlineBrowserCalls(BrowserWindowList& windows, ShellOpener& opener)
        : windows_(windows), opener_(opener) {}
    void Run(BrowserThread::Call call, std::function<void()> then) override {
        call(windows_, opener_);
        if (then)
            then();
    }

private:
    BrowserWindowList& windows_;
    ShellOpener& opener_;
};

// A browser slower than the window: each call waits until the test lets it
// run (RunNext), and its answer comes right after it.
class HeldBrowserCalls final : public BrowserCalls {
public:
    HeldBrowserCalls(BrowserWindowList& windows, ShellOpener& opener)
        : windows_(windows), opener_(opener) {}
    void Run(BrowserThread::Call call, std::function<void()> then) override {
        held_.push_back({std::move(call), std::move(then)});
    }
    std::size_t Held() const { return held_.size(); }
    // Runs the oldest call held, then hands back its answer.
    void RunNext() {
        Held_ next = std::move(held_.front());
        held_.pop_front();
        next.call(windows_, opener_);
        if (next.then)
            next.then();
    }
    // Runs the oldest call held but keeps its answer back (AnswerNext).
    void RunNextCallOnly() {
        Held_& next = held_.front();
        next.call(windows_, opener_);
        next.call = [](BrowserWindowList&, ShellOpener&) {};
    }
    // Drops the oldest call unanswered, as a program that ends does.
    void DropNext() { held_.pop_front(); }

private:
    struct Held_ {
        BrowserThread::Call call;
        std::function<void()> then;
    };
    BrowserWindowList& windows_;
    ShellOpener& opener_;
    std::deque<Held_> held_;
};

// The browser driven from a thread of its own, as in the client, for a
// test without an event loop: the answers wait until the test's thread
// takes them (TakeAnswers).
class ThreadedBrowserCalls final : public BrowserCalls {
public:
    ThreadedBrowserCalls(BrowserWindowList& windows, ShellOpener& opener)
        : thread_(windows, opener) {}
    void Run(BrowserThread::Call call, std::function<void()> then) override {
        thread_.Post([this, call = std::move(call), then = std::move(then)](
                         BrowserWindowList& windows, ShellOpener& opener) {
            call(windows, opener);
            std::lock_guard lock(mutex_);
            answers_.push_back(then);
        });
    }
    // Runs the answers that came back so far, on the caller's thread.
    void TakeAnswers() {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex_);
            ready.swap(answers_);
        }
        for (auto& answer : ready)
            if (answer)
                answer();
    }
    BrowserThread& Thread() { return thread_; }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> answers_;
    BrowserThread thread_;  // last: joined before the answers go
};

}  // namespace fav::testing
