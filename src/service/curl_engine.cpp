#include "service/curl_engine.h"

#include <system_error>
#include <utility>

namespace fav {
namespace {

// Connections kept for later transfers: one to the service is the rule
// (HTTP/2 carries everything on it); HTTP/1.1 needs one per transfer in
// flight, as many as a bulk window's workers.
constexpr long kMaxKeptConnections = 16;

// The longest the driver sleeps without news; libcurl wakes it sooner for
// its own time-outs and the progress calls that end cancelled transfers.
constexpr int kPollMilliseconds = 1000;

}  // namespace

CurlEngine::~CurlEngine() {
    // Engines live as long as their pool, which lives as long as the
    // process; one going earlier has nothing running.
    if (multi_ != nullptr)
        curl_multi_cleanup(multi_);
}

CURLM* CurlEngine::Multi() {
    if (multi_ == nullptr) {
        multi_ = curl_multi_init();
        if (multi_ != nullptr) {
            curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
            curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
        }
    }
    return multi_;
}

CURLcode CurlEngine::Perform(CURL* easy) {
    Transfer transfer{easy};
    std::unique_lock lock(mutex_);
    // A request made from a transfer's own callback cannot wait for the
    // thread it runs on; it goes alone, as every request once did.
    CURLM* multi = driving_ && driver_ == std::this_thread::get_id() ? nullptr : Multi();
    if (multi == nullptr) {
        lock.unlock();
        return curl_easy_perform(easy);
    }
    waiting_.push_back(&transfer);
    if (driving_) {
        curl_multi_wakeup(multi);
    } else {
        try {
            std::thread([this] { Drive(); }).detach();
            driving_ = true;
        } catch (const std::system_error&) {
            // No thread to spare: this transfer runs on the caller's.
            waiting_.pop_back();
            lock.unlock();
            return curl_easy_perform(easy);
        }
    }
    finished_.wait(lock, [&transfer] { return transfer.done; });
    return transfer.result;
}

void CurlEngine::CloseIdle() {
    const std::lock_guard lock(mutex_);
    if (driving_) {
        closeWhenIdle_ = true;
        return;
    }
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
}

void CurlEngine::Drive() {
    std::unique_lock lock(mutex_);
    driver_ = std::this_thread::get_id();
    CURLM* const multi = multi_;
    for (;;) {
        bool refused = false;
        for (Transfer* transfer : waiting_) {
            if (curl_multi_add_handle(multi, transfer->easy) == CURLM_OK) {
                running_.emplace(transfer->easy, transfer);
            } else {
                transfer->result = CURLE_FAILED_INIT;
                transfer->done = true;
                refused = true;
            }
        }
        waiting_.clear();
        if (refused)
            finished_.notify_all();
        if (running_.empty()) {
            if (closeWhenIdle_) {
                curl_multi_cleanup(multi_);
                multi_ = nullptr;
                closeWhenIdle_ = false;
            }
            driving_ = false;
            driver_ = {};
            return;
        }
        lock.unlock();

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        std::vector<std::pair<Transfer*, CURLcode>> ended;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto found = running_.find(message->easy_handle);
            if (found == running_.end())
                continue;
            ended.emplace_back(found->second, message->data.result);
            curl_multi_remove_handle(multi, message->easy_handle);
            running_.erase(found);
        }
        if (ended.empty())
            curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);

        lock.lock();
        for (auto& [transfer, result] : ended) {
            transfer->result = result;
            transfer->done = true;
        }
        if (!ended.empty())
            finished_.notify_all();
    }
}

}  // namespace fav
