#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/http_get.h"

namespace fav {

// Tells the service that a session ended (its logout script), so the
// session's cookie opens nothing any more even where it was copied. The
// cookie is taken from the transport at once, so the next login starts
// without it; the request goes on a thread of its own, within a few seconds,
// and the destructor waits for the ones still on their way (at quitting),
// never longer than their time limit. A service that sets no cookie gets no
// logout, and one that does not know the script is no error.
class ServiceLogout final {
public:
    ServiceLogout() = default;
    ~ServiceLogout();
    ServiceLogout(const ServiceLogout&) = delete;
    ServiceLogout& operator=(const ServiceLogout&) = delete;

    void Send(const HttpOptions& transport, const std::string& baseUrl, const std::string& userId);

    // How long one logout may take, connection included.
    static constexpr std::chrono::milliseconds kLimit{3000};

private:
    std::mutex mutex_;
    std::vector<std::jthread> sending_;
};

}  // namespace fav
