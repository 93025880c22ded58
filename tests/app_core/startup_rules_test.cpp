/*
 * Tests the start-up decisions. They cover whether the command line skips the update check, and
 * whether the version.dat answer starts the updater. They also cover how the three pattern lists
 * are fetched side by side into a SessionState, and how an answer from something other than the
 * service is recognised. A ServiceClient is built from a base address and a fetch function, so
 * each test answers URLs from a lambda and records what was asked.
 */
#include "app_core/startup_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace fav {
namespace {

// Only a joined line of exactly /noupdate skips the check. Extra arguments, blanks, other case or
// an extra empty argument do not.
TEST(SkipsUpdateCheck, OnlyTheExactWholeCommandLineSkips) {
    struct Case {
        std::vector<std::string> arguments;
        bool skips;
    };
    const Case cases[] = {
        {{"/noupdate"}, true},       {{}, false},
        {{" /noupdate"}, false},     {{"/NOUPDATE"}, false},
        {{"/noupdate", "x"}, false}, {{"x", "/noupdate"}, false},
        {{"/noupdate "}, false},     {{"", "/noupdate"}, false},
    };
    for (const Case& c : cases) {
        const std::string line = JoinCommandLine(c.arguments);
        EXPECT_EQ(SkipsUpdateCheck(line), c.skips) << "[" << line << "]";
    }
}

// Outer spaces are trimmed, and only a dotted version that differs from the current one starts the
// updater; 1.0.5 against 1.0.6 starts it too. Line endings, a leading v, empty dot parts or
// non-version text mean Continue.
TEST(DecideUpdate, OnlyAnotherVersionStartsTheUpdater) {
    struct Case {
        const char* answer;
        UpdateAction action;
    };
    const Case cases[] = {
        {"1.0.6", UpdateAction::Continue},
        {"  1.0.6   ", UpdateAction::Continue},
        {"1.0.7", UpdateAction::StartUpdater},
        {"2.0", UpdateAction::StartUpdater},
        {"1.0.5", UpdateAction::StartUpdater},  // no ordering: different is different
        {"", UpdateAction::Continue},
        {"   ", UpdateAction::Continue},
        {"ERROR", UpdateAction::Continue},
        {"<html><body>404 Not Found</body></html>", UpdateAction::Continue},
        {"1.0.6\n", UpdateAction::Continue},
        {"1.0.7\r\n", UpdateAction::Continue},
        {"1..0", UpdateAction::Continue},
        {".1.0", UpdateAction::Continue},
        {"1.0.", UpdateAction::Continue},
        {"v1.0.7", UpdateAction::Continue},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideUpdate(c.answer, "1.0.6"), c.action) << "[" << c.answer << "]";
}

// /noupdate x is not the exact skip line, so base plus version.dat is asked for, and 9.9.9 differs
// from 1.0.0.
TEST(CheckForUpdate, AsksForVersionDatUnlessSkipped) {
    std::vector<std::string> asked;
    const ServiceClient service("http://h/", [&](const std::string& url) {
        asked.push_back(url);
        return std::string("9.9.9");
    });
    EXPECT_EQ(CheckForUpdate("/noupdate", service, "1.0.0"), UpdateAction::Continue);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(CheckForUpdate("/noupdate x", service, "1.0.0"), UpdateAction::StartUpdater);
    EXPECT_EQ(asked, std::vector<std::string>{"http://h/version.dat"});
}

TEST(FetchPatternLists, ThreeListsSideBySideSplitAtLineFeeds) {
    const std::map<std::string, std::string> answers = {
        {"http://h/get_lists.vkp?assort=pwd", "*pass*\r\n*pwd*\n\nlast"},
        {"http://h/get_lists.vkp?assort=id", ""},
        {"http://h/get_lists.vkp?assort=login", "login\n"},
    };
    std::mutex mutex;
    std::condition_variable allAsked;
    std::vector<std::string> asked;
    // Set by any call whose wait ran out.
    bool oneAfterAnother = false;
    SessionState session;
    // The stale entry shows that an empty answer leaves the list empty, rather than keeping the
    // old one.
    session.IdPatterns = {"stale"};
    // Each answer waits until all three were asked: lists asked one after
    // another never get there, and the wait runs out.
    const ServiceClient service("http://h/", [&](const std::string& url) {
        std::unique_lock lock(mutex);
        asked.push_back(url);
        allAsked.notify_all();
        // Each call waits up to five seconds for the other two URLs. If the lists were fetched one
        // after another, the first call would be alone and time out.
        if (!allAsked.wait_for(lock, std::chrono::seconds(5), [&] { return asked.size() == 3; }))
            oneAfterAnother = true;
        const auto found = answers.find(url);
        return found == answers.end() ? std::string("unexpected") : found->second;
    });
    FetchPatternLists(service, session);
    EXPECT_FALSE(oneAfterAnother);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"http://h/get_lists.vkp?assort=id",
                                               "http://h/get_lists.vkp?assort=login",
                                               "http://h/get_lists.vkp?assort=pwd"}));
    // Lists are split only at line feeds. A CR stays on its item, a blank line gives an empty
    // item, and a final line feed leaves an empty last item. An empty answer gives no items at
    // all.
    EXPECT_EQ(session.PwdPatterns, (std::vector<std::string>{"*pass*\r", "*pwd*", "", "last"}));
    EXPECT_TRUE(session.IdPatterns.empty());
    EXPECT_EQ(session.LoginPatterns, (std::vector<std::string>{"login", ""}));
}

// A wrong service address shows in the start-up's answers: version.dat as
// a web server's page or another site's text, the pattern lists as a page.
TEST(SourceOfVersionAnswer, AVersionOrAServiceWordIsTheService) {
    struct Case {
        const char* answer;
        AnswerSource source;
    };
    const Case cases[] = {
        {"1.0.6", AnswerSource::Service},
        {" 2.3 ", AnswerSource::Service},
        {"ERROR", AnswerSource::Service},
        {"ERROR unknown script", AnswerSource::Service},
        {"", AnswerSource::NoAnswer},
        {"<html><body>Not Found</body></html>", AnswerSource::NotTheService},
        {"404 page not found", AnswerSource::NotTheService},
        {"File not found", AnswerSource::NotTheService},
        {"{\"status\":404}", AnswerSource::NotTheService},
    };
    // A dotted version, or text starting with ERROR, comes from the service. Empty means no
    // answer. HTML, 404 text or JSON counts as something else.
    for (const Case& c : cases)
        EXPECT_EQ(SourceOfVersionAnswer(c.answer), c.source) << "[" << c.answer << "]";
}

// Ordinary patterns are lists, even one starting with <input. A list whose first item begins like
// an HTML or XML document, after blanks and in any case, makes them pages.
TEST(PatternListsArePages, OnlyAPageIsNoList) {
    SessionState lists;
    EXPECT_FALSE(PatternListsArePages(lists));
    lists.PwdPatterns = {"*pass*", "<input*"};
    lists.IdPatterns = {"*id*"};
    EXPECT_FALSE(PatternListsArePages(lists));
    for (const char* page :
         {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", "<!doctype html>", "  <HTML>",
          "<head><title>404</title>", "<?xml version=\"1.0\"?>"}) {
        SessionState wrong = lists;
        wrong.LoginPatterns = {page, "<title>Error</title>"};
        EXPECT_TRUE(PatternListsArePages(wrong)) << page;
    }
}

}  // namespace
}  // namespace fav
