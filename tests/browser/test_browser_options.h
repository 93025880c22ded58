#pragma once

// How the tests start a real Chromium: headless, on a profile folder of the
// test's own, and with every host name but the test's loopback hosts mapped
// to "not found", so neither a page nor the browser itself ever asks a
// name server.

#include <filesystem>

#include "platform_core/chromium/chromium_connection.h"

namespace fav::testing {

inline constexpr const char* kLoopbackOnlyResolverRules =
    "MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1, EXCLUDE 127.0.0.2";

inline ChromiumOptions HeadlessTestBrowser(const std::filesystem::path& profileParent) {
    ChromiumOptions options;
    options.Headless = true;
    options.ProfileParent = profileParent;
    options.HostResolverRules = kLoopbackOnlyResolverRules;
    return options;
}

}  // namespace fav::testing
