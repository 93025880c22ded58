#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fav {

// Runs the transfers of one pool on one libcurl multi handle, so they share
// its connections: requests sent side by side to an HTTP/2 service go as
// streams of one connection instead of each paying a TCP and a TLS
// handshake of its own, and a connection left by one request is there for
// the next whichever thread sends it. A thread of its own drives the
// transfers while any runs and ends when none is left; the connections stay
// with the multi handle for later transfers until CloseIdle.
//
// Every callback of a transfer (body, headers, progress, TLS set-up) runs
// on that thread while the caller of Perform waits; none may send a request
// through the same engine.
class CurlEngine final {
public:
    CurlEngine() = default;
    ~CurlEngine();
    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

    // Performs the transfer `easy` is set up for and returns as
    // curl_easy_perform would. Any thread may call, several at once.
    CURLcode Perform(CURL* easy);

    // Closes the connections no transfer is using: at once when none runs,
    // otherwise as soon as the last running one ends.
    void CloseIdle();

private:
    struct Transfer {
        CURL* easy = nullptr;
        bool done = false;
        CURLcode result = CURLE_OK;
    };

    void Drive();
    // Under mutex_: the multi handle, made when first needed; null when
    // libcurl could not make one.
    CURLM* Multi();

    std::mutex mutex_;
    std::condition_variable finished_;
    CURLM* multi_ = nullptr;
    bool driving_ = false;
    bool closeWhenIdle_ = false;
    std::thread::id driver_;
    std::vector<Transfer*> waiting_;      // to be added by the driver
    std::map<CURL*, Transfer*> running_;  // the driver's alone
};

}  // namespace fav
