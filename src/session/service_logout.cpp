#include "session/service_logout.h"

#include <algorithm>

#include "service/operations.h"
#include "service/url_encode.h"

namespace fav {

ServiceLogout::~ServiceLogout() {
    const std::lock_guard lock(mutex_);
    sending_.clear();  // joins each, bounded by kLimit
}

void ServiceLogout::Send(const HttpOptions& transport, const std::string& baseUrl,
                         const std::string& userId) {
    HttpOptions options = transport;
    options.keepCookies = false;
    options.cookies = std::make_shared<const SecretText>(SessionCookies(transport, baseUrl));
    ForgetSessionCookies();
    if (options.cookies->empty() || userId.empty())
        return;
    options.onSessionEnded = nullptr;
    options.limits.connect = std::min(options.limits.connect, kLimit);
    options.limits.total = kLimit;
    std::string url;
    try {
        url = BuildRequestUrl(baseUrl, Op::Logout, userId, {});
    } catch (const UrlEncodeError&) {
        return;  // an id that could not log in either
    }
    const std::lock_guard lock(mutex_);
    // One thread per logout of the run, joined at its end: a handful.
    sending_.emplace_back([options = std::move(options), url = std::move(url)] {
        // The answer does not matter: "OK", an older service's refusal of an
        // unknown script, or none; the cookie is gone from this side anyway.
        HttpGetWith(options, url);
    });
}

}  // namespace fav
