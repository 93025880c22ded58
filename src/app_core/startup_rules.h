#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/answer_source.h"
#include "service/service_client.h"
#include "service/session_state.h"

namespace fav {

// The whole command line as one text: the arguments after the program's
// name joined by single blanks ("" when there are none).
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// Only the exact, whole command line "/noupdate" skips the update check.
inline constexpr std::string_view kNoUpdateSwitch = "/noupdate";
bool SkipsUpdateCheck(std::string_view commandLine);

// Digits separated by single dots ("1.0.6"); nothing else.
bool LooksLikeVersion(std::string_view text);

enum class UpdateAction { Continue, StartUpdater };

// The version.dat answer with blanks trimmed at both ends. Only an answer
// that looks like a version and differs from ours hands over to the updater;
// "", "ERROR", an error page or any other text counts as no answer, so a
// broken server cannot make every client exit into the updater.
UpdateAction DecideUpdate(std::string_view versionAnswer, std::string_view appVersion);

// Who answered the version.dat request: a version or a word of the service
// is the service's; a page of another site or web server is not.
AnswerSource SourceOfVersionAnswer(std::string_view versionAnswer);

// Whether the pattern lists fetched are a web page's lines (a wrong service
// address answering with its error page) rather than patterns.
bool PatternListsArePages(const SessionState& lists);

// The update step of the start-up: nothing is fetched when the command line
// skips it.
UpdateAction CheckForUpdate(std::string_view commandLine, const ServiceClient& service,
                            std::string_view appVersion);

// The three auto-login pattern lists (pwd, id, login), asked side by side
// and split at line feeds into the session. `service` may be called from
// several threads at once.
void FetchPatternLists(const ServiceClient& service, SessionState& session);

}  // namespace fav
