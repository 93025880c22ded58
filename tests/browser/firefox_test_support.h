#pragma once

// A real, headless Firefox for the tests: found on the PATH, with a profile
// folder of the test's own, and preferences that let it reach nothing but
// this machine's loopback (the tests also run in a network namespace with
// only loopback where the kernel allows one; see offline_run).

#include <stdlib.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/firefox/firefox_browser.h"
#include "platform_core/browser_locator.h"

namespace fav::testing {

// The PAC refuses every host but loopback: whatever Firefox would fetch on
// its own goes to a closed loopback port and fails there.
inline constexpr const char* kLoopbackOnlyPreferences =
    R"(user_pref("network.proxy.type", 2);
user_pref("network.proxy.autoconfig_url", "data:text/javascript,function FindProxyForURL(u, h) { return (h == '127.0.0.1' || h == 'localhost') ? 'DIRECT' : 'PROXY 127.0.0.1:9'; }");
user_pref("network.proxy.failover_direct", false);
user_pref("network.proxy.allow_hijacking_localhost", false);
user_pref("network.dns.offline-localhost", true);
)";

inline std::optional<std::string> InstalledFirefox() {
    const char* path = std::getenv("PATH");
    for (const InstalledBrowser& browser :
         FindInstalledBrowsers(path != nullptr ? path : "/usr/bin:/bin"))
        if (browser.kind == BrowserKind::Firefox)
            return browser.binary;
    return std::nullopt;
}

class TempFolder final {
public:
    explicit TempFolder(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline FirefoxOptions TestFirefoxOptions(const std::string& binary,
                                         const std::filesystem::path& profileParent) {
    FirefoxOptions options;
    options.BrowserPath = binary;
    options.Headless = true;
    options.ProfileParent = profileParent;
    options.ExtraPreferences = kLoopbackOnlyPreferences;
    // A loaded machine with two cores starts a browser slowly.
    options.StartupTimeout = std::chrono::seconds(90);
    options.CommandTimeout = std::chrono::seconds(20);
    return options;
}

}  // namespace fav::testing

// The WebSocket runs on a Qt thread, which needs the application object
// (for Google Test executables, which include gtest themselves).
#define FAVORITE_QT_TEST_MAIN()                 \
    int main(int argc, char** argv) {           \
        QCoreApplication app(argc, argv);       \
        ::testing::InitGoogleTest(&argc, argv); \
        return RUN_ALL_TESTS();                 \
    }
