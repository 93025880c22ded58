/*
 * Decides the start-up steps that depend on the command line and the service: whether the version
 * answer starts the updater, who produced that answer, and whether the fetched pattern lists are a
 * web page. CheckForUpdate consults the command-line switch before any request is made.
 * FetchPatternLists fills the session's three lists, two on worker threads and one on the calling
 * thread.
 */
#include "app_core/startup_rules.h"

#include <future>
#include <system_error>

#include "service/code_page.h"
#include "service/operations.h"

namespace fav {

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += arguments[i];
    }
    return line;
}

bool SkipsUpdateCheck(std::string_view commandLine) {
    return commandLine == kNoUpdateSwitch;
}

bool LooksLikeVersion(std::string_view text) {
    if (text.empty())
        return false;
    bool previousWasDigit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            previousWasDigit = true;
        } else if (c == '.' && previousWasDigit) {
            previousWasDigit = false;
        } else {
            return false;
        }
    }
    // A trailing dot leaves this false, so "1." is refused; ".1" and "1..0" are refused at their
    // dot.
    return previousWasDigit;
}

UpdateAction DecideUpdate(std::string_view versionAnswer, std::string_view appVersion) {
    const std::string_view answer = TrimBlanks(versionAnswer);
    // Only an exact text match counts as the same version, so an answer "1.0.0" against an app
    // version "1.0" starts the updater.
    if (!LooksLikeVersion(answer) || answer == appVersion)
        return UpdateAction::Continue;
    return UpdateAction::StartUpdater;
}

AnswerSource SourceOfVersionAnswer(std::string_view versionAnswer) {
    if (LooksLikeVersion(TrimBlanks(versionAnswer)))
        return AnswerSource::Service;
    return SourceOfAnswer(versionAnswer);
}

bool PatternListsArePages(const SessionState& lists) {
    for (const auto* list : {&lists.PwdPatterns, &lists.IdPatterns, &lists.LoginPatterns}) {
        if (!list->empty() && LooksLikeWebPage(list->front()))
            return true;
    }
    return false;
}

UpdateAction CheckForUpdate(std::string_view commandLine, const ServiceClient& service,
                            std::string_view appVersion) {
    if (SkipsUpdateCheck(commandLine))
        return UpdateAction::Continue;
    return DecideUpdate(service.GetFile(kVersionFile), appVersion);
}

void FetchPatternLists(const ServiceClient& service, SessionState& session) {
    auto list = [&service](std::string_view assort) {
        return SplitAtLineFeeds(service.Call(Op::GetLists, {std::string(assort)}));
    };
    // None depends on another: asked side by side, they cost one round trip
    // instead of three (on HTTP/2 as streams of one connection).
    std::future<std::vector<std::string>> pwd;
    std::future<std::vector<std::string>> id;
    try {
        pwd = std::async(std::launch::async, list, kPwdPatternList);
        id = std::async(std::launch::async, list, kIdPatternList);
    } catch (const std::system_error&) {
        // No thread to spare: the lists that did not start are asked here.
    }
    // The login list is asked here while the other two run. get() waits for its worker and passes
    // on what it threw. A future left invalid because std::async threw is asked on this thread
    // instead.
    session.LoginPatterns = list(kLoginPatternList);
    session.PwdPatterns = pwd.valid() ? pwd.get() : list(kPwdPatternList);
    session.IdPatterns = id.valid() ? id.get() : list(kIdPatternList);
}

}  // namespace fav
