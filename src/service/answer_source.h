#pragma once

#include <string_view>

namespace fav {

// Who gave an answer: the service, nobody (the transport's "" for no
// connection), or something else at the service's address (a web server's
// error page, a site that is not the service). The service speaks in capital
// key words ("OK", "NO ID", "ERROR …", "START"); a page, a "404 Not Found"
// or a JSON text never starts like that. Told apart so a wrong service
// address is not blamed on the user's id or password.
enum class AnswerSource { Service, NoAnswer, NotTheService };

// For an answer of one of the service's scripts: Service when it starts with
// a word of two capitals or more ("OK12", "NO ID", "ERROR: …"), NoAnswer
// for "".
AnswerSource SourceOfAnswer(std::string_view answer);

// Whether a text is a web page ("<!DOCTYPE html>", "<html>", "<head>",
// "<body>" first, in any case): for answers whose own format is free text,
// such as the pattern lists, where only a page is surely not the service's.
bool LooksLikeWebPage(std::string_view text);

}  // namespace fav
