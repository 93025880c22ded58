#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/front/connection.h"
#include "server/front/request_log.h"
#include "server/metrics/request_metrics.h"
#include "server/protocol/service.h"

namespace fav::server {

// cpp-httplib's parsing, routing and answer writing, run on a request head
// the front has read: the protocol's rules (GET, HEAD for files only), the
// service's answer (a POST's body with it), the request's log line. The answer goes to the
// connection's socket as far as it takes it at once; the rest waits in the
// connection for the front's event thread.
class RequestRunner final {
public:
    RequestRunner(FavoriteService& service, RequestLog& log, RequestMetrics& metrics,
                  const std::vector<std::string>& trustedProxies,
                  std::chrono::milliseconds idleTimeout, std::size_t maxRequestsPerConnection);
    ~RequestRunner();
    RequestRunner(const RequestRunner&) = delete;
    RequestRunner& operator=(const RequestRunner&) = delete;

    // Serves the request whose head is in `c.head`, on a worker thread.
    // Sets `c.closeAfterAnswer` when the connection must end after it and
    // `c.broken` when the socket failed.
    void Run(Connection& c);

private:
    class Processor;

    FavoriteService& service_;
    RequestLog& log_;
    RequestMetrics& metrics_;
    const std::vector<std::string>& trustedProxies_;
    std::unique_ptr<Processor> processor_;
    const std::string bulkOffer_;  // the value of every answer's offer header
};

}  // namespace fav::server
