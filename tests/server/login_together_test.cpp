// Two PCs behind one router log in to one account at the same moment: both
// are let in (the second waits for the first's password check), and neither
// is told about failed logins that never happened. On both backends.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"

namespace fav::server::testing {
namespace {

constexpr const char* kPassword = "비밀번호 1234";

class LoginTogether : public ServerTestOnBackend {
protected:
    void Configure(FrontConfig& config) override {
        // A check long enough that the logins overlap.
        config.service.passwordIterations = 150000;
    }
};

TEST_P(LoginTogether, TwoLoginsOfOneIdAtOnceBothSucceed) {
    ASSERT_EQ(Register("hong", kPassword), "OK");
    const std::string url = BuildRequestUrl(Service().BaseUrl(), Op::LoginCheck, "hong",
                                            {PwdCipher("hong", kPassword)});
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> answers(2);
        std::vector<std::thread> pcs;
        for (std::string& answer : answers) {
            pcs.emplace_back([&url, &answer] {
                HttpOptions options;
                options.keepCookies = false;
                answer = HttpGetWith(options, url);
            });
        }
        for (std::thread& pc : pcs)
            pc.join();
        EXPECT_EQ(answers[0], "OK") << "round " << round;
        EXPECT_EQ(answers[1], "OK") << "round " << round;
    }
    // A wrong password beside a right one is still a failure, and counted.
    std::vector<std::string> answers(2);
    std::thread right([&] {
        HttpOptions options;
        options.keepCookies = false;
        answers[0] = HttpGetWith(options, url);
    });
    std::thread wrong([&] {
        HttpOptions options;
        options.keepCookies = false;
        answers[1] = HttpGetWith(options, BuildRequestUrl(Service().BaseUrl(), Op::LoginCheck,
                                                          "hong", {PwdCipher("hong", "wrong")}));
    });
    right.join();
    wrong.join();
    EXPECT_EQ(answers[0], "OK");
    EXPECT_EQ(answers[1], "NO PWD");
}

INSTANTIATE_TEST_SUITE_P(Backends, LoginTogether, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing
