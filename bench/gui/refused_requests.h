#pragma once

// Counts the requests the service refused for want of a session (401): a
// benchmark whose requests were refused measured the refusals, so it must
// fail instead of printing figures.

#include <atomic>
#include <memory>
#include <string>

#include "service/http_get.h"

namespace fav::bench {

class RefusedRequests final {
public:
    // The transport's options with the count hooked in, for JobServiceClient
    // or HttpGetWith. The count outlives this object in the copies.
    HttpOptions Transport() const {
        HttpOptions options;
        options.onSessionEnded = [count = count_](const std::string&) { ++*count; };
        return options;
    }
    int Count() const { return count_->load(); }

private:
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace fav::bench
