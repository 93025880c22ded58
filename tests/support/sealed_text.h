#pragma once

// Answers written with readable names: "{업무}" in a template becomes the
// real cipher text of "업무" under the session's key.

#include <string>
#include <string_view>

#include "service/cipher.h"

namespace fav::testing {

inline std::string Sealed(std::string_view answerTemplate) {
    std::string out;
    std::size_t at = 0;
    while (at < answerTemplate.size()) {
        const std::size_t open = answerTemplate.find('{', at);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = answerTemplate.find('}', open);
        out.append(answerTemplate.substr(at, open - at));
        out.append(EncryptText(answerTemplate.substr(open + 1, close - open - 1)));
        at = close + 1;
    }
    if (at < answerTemplate.size())
        out.append(answerTemplate.substr(at));
    return out;
}

}  // namespace fav::testing
