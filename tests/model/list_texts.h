#pragma once

// Answers written with readable names under a fixed session key.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sealed_text.h"
#include "service/cipher.h"
#include "service/session_state.h"

namespace fav::testing {

inline constexpr std::string_view kFixedSessionKey = "K7tQ2mX9pL4wR8vN";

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
