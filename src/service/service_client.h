#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/operations.h"

namespace fav {

// Turns a request URL into the service's answer: "" when there was no
// connection, kHttpError on a broken transfer. The program's forms hand down
// a fetch that keeps the window painting; the core's own tests use HttpGet.
using ServiceFetch = std::function<std::string(const std::string& url)>;

// The one way to the service: its base URL and the fetch every request goes
// through. The user is the session's CurrentUserId at the time of the call,
// so one client serves the whole run, across logouts.
class ServiceClient final {
public:
    // `baseUrl` is completed with a trailing "/" when it has none.
    ServiceClient(std::string baseUrl, ServiceFetch fetch);

    const std::string& BaseUrl() const { return baseUrl_; }

    // Sends one operation for CurrentUserId. Throws UrlEncodeError when the
    // id cannot be encoded.
    std::string Call(Op op, const std::vector<std::string>& values, bool onlyFolder = false) const;

    // One of the service's fixed files (kVersionFile, …) below the base URL.
    std::string GetFile(std::string_view name) const;

    // Any URL, through the same fetch: for requests built before a session
    // exists (login, registration), whose id is not CurrentUserId.
    std::string Get(const std::string& url) const { return fetch_(url); }

private:
    std::string baseUrl_;
    ServiceFetch fetch_;
};

}  // namespace fav
