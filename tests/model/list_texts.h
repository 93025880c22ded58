#pragma once

// Answers written with readable names: "{업무}" in a template becomes the
// real cipher text of "업무" under a fixed session key.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "service/cipher.h"
#include "service/session_state.h"

namespace fav::testing {

inline constexpr std::string_view kFixedSessionKey = "K7tQ2mX9pL4wR8vN";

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

// A cipher text that is well formed but was made under another key, so it
// fails authentication.
inline std::string ForeignCipherText(std::string_view plain) {
    return EncryptWithKey("some other user's key", plain);
}

class FixedSessionKey : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Session().SessionCipherKey;
        Session().SessionCipherKey = std::string(kFixedSessionKey);
    }
    void TearDown() override { Session().SessionCipherKey = saved_; }

private:
    std::string saved_;
};

}  // namespace fav::testing
