/*
 * Classifies a raw answer by its first characters after leading blanks: SourceOfAnswer looks for a
 * leading word of capitals, LooksLikeWebPage for a leading HTML or XML tag.
 */
#include "service/answer_source.h"

namespace fav {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    // Only text is lowered, so start must already be lower case, as every tag passed in is.
    if (text.size() < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != start[i])
            return false;
    }
    return true;
}

}  // namespace

bool LooksLikeWebPage(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    text.remove_prefix(start);
    for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<?xml"}) {
        if (StartsWithNoCase(text, tag))
            return true;
    }
    return false;
}

AnswerSource SourceOfAnswer(std::string_view answer) {
    std::size_t start = 0;
    while (start < answer.size() && IsBlank(answer[start]))
        ++start;
    if (start == answer.size())
        return answer.empty() ? AnswerSource::NoAnswer : AnswerSource::NotTheService;
    // A word of capitals, not a capitalised word: "Not Found", "<html>",
    // "404", "{" all fail here; "OK12", "ERROR: …" do not.
    std::size_t capitals = 0;
    while (start + capitals < answer.size() && answer[start + capitals] >= 'A' &&
           answer[start + capitals] <= 'Z')
        ++capitals;
    if (capitals < 2)
        return AnswerSource::NotTheService;
    if (const std::size_t next = start + capitals;
        next < answer.size() && answer[next] >= 'a' && answer[next] <= 'z')
        return AnswerSource::NotTheService;
    return AnswerSource::Service;
}

}  // namespace fav
