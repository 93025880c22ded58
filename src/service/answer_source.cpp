#include "service/answer_source.h"

namespace fav {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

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
