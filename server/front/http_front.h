#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/front/request_log.h"
#include "server/metrics/request_metrics.h"
#include "server/protocol/service.h"
#include "server/request/request_head.h"

namespace fav::server {

struct FrontConfig {
    std::string host = "127.0.0.1";
    int port = 8480;  // 0: any free port, see Bind()
    std::size_t threads = 16;
    std::FILE* log = stderr;  // one line per request; nullptr: no log
    // Log lines waiting for a log that does not take them, at most; more
    // are dropped and counted.
    std::size_t logQueueBytes = 4 * 1024 * 1024;
    ServiceConfig service;

    // A request must arrive whole this soon after its first byte, however
    // slowly its bytes trickle in; otherwise it is answered 408 and closed.
    std::chrono::milliseconds requestTimeout{5000};
    // A connection that sends nothing this long (new, or between keep-alive
    // requests) is closed.
    std::chrono::milliseconds idleTimeout{5000};
    // An answer that makes no progress this long is dropped with its
    // connection.
    std::chrono::milliseconds writeTimeout{10000};
    // Open connections at most (also kept below the descriptor limit); at the
    // limit a new connection takes the place of the one waiting longest for
    // its request.
    std::size_t maxConnections = 10000;
    // Complete requests waiting for a worker at most; one more is answered
    // 503 at once and its connection closed, so a flood cannot build a
    // backlog that every later client waits behind.
    std::size_t maxQueued = 512;
    HeadLimits head;
    // Answer bytes that clients have not taken yet, all connections
    // together; a shared list answer counts once however many connections
    // send it. Beyond it the answers that moved least recently are dropped
    // with their connections.
    std::size_t maxAnswerBytes = std::size_t{512} * 1024 * 1024;
    // Peers (canonical addresses) whose X-Forwarded-For or X-Real-IP names
    // the client.
    std::vector<std::string> trustedProxies;
    // SO_SNDBUF of each connection; 0 leaves the kernel's own sizing. The
    // kernel's buffers are outside maxAnswerBytes: left to itself it grows
    // a slow reader's up to net.ipv4.tcp_wmem's maximum (4 MiB on Debian),
    // so a thousand slow readers of a large list held gigabytes of the
    // kernel's memory. Fixed, the kernel holds about twice this a
    // connection and the rest of an answer waits, counted, in ours.
    int sendBufferBytes = 256 * 1024;
    // Bytes of requests not yet whole (heads being read, pipelined requests
    // not yet served), all connections together and those of one peer
    // address (IPv6 by its /64; a trusted proxy counts only in the total).
    // A connection whose read passes either is answered 503 and closed, and
    // the memory goes back to the system once freed.
    std::size_t maxHeadBytes = std::size_t{64} * 1024 * 1024;
    std::size_t maxHeadBytesPerAddress = std::size_t{4} * 1024 * 1024;
};

// What the front holds, for tests and benchmarks.
struct FrontStats {
    std::size_t heldAnswerBytes = 0;  // as counted against maxAnswerBytes
    std::size_t droppedAnswers = 0;   // answers dropped over that limit
    std::size_t answersUnsent = 0;    // connections with an answer not sent whole
    std::size_t headBytes = 0;        // as counted against maxHeadBytes
    std::size_t parked = 0;           // held requests (watches) waiting for their answer
    std::size_t connections = 0;      // open connections
    std::size_t queuedFirst = 0;      // first requests of connections waiting for a worker
    std::size_t queuedRepeat = 0;     // further requests of kept-alive connections waiting
    std::size_t workersBusy = 0;      // workers running a request now
};

// The HTTP side. One event thread owns every connection: it accepts, reads
// request heads (with the deadline and the header caps above) and sends what
// is left of an answer, so an idle or slow connection costs no thread. A
// complete head goes to the worker threads (WorkQueue: a connection's first
// request and the further ones of kept-alive connections are served in
// turn); a worker runs cpp-httplib's request handling on it (parsing,
// FavoriteService, the answer) and hands the connection back. So a new
// client is served promptly however many keep-alive connections are open.
class HttpFront final {
public:
    // Opens the database (throws DbError when it cannot).
    explicit HttpFront(FrontConfig config);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds and listens; returns the port, the chosen one when the configured
    // port is 0. Throws std::runtime_error when the address cannot be bound.
    int Bind();
    // Serves until Stop(); returns at once if Stop() came first.
    void Run();
    // From any thread, also a signal-waiting one.
    void Stop();

    int port() const { return port_; }
    // Why the listener serves without TCP Fast Open; "" when it offers it
    // (the kernel may still take none, see Listen).
    const std::string& fastOpenRefused() const { return fastOpenRefused_; }
    FrontStats Stats() const;
    // Returns once the log lines of the requests answered so far are written.
    void FlushLog() { log_.Flush(); }
    const std::string& host() const { return config_.host; }
    const FrontConfig& config() const { return config_; }
    // The requests answered so far, counted for the operator's metrics.
    const RequestMetrics& Metrics() const { return metrics_; }
    FavoriteService& Service() { return service_; }

private:
    class Engine;

    FrontConfig config_;
    RequestMetrics metrics_;
    FavoriteService service_;
    RequestLog log_;
    std::unique_ptr<Engine> engine_;
    int port_ = 0;
    std::string fastOpenRefused_;
};

}  // namespace fav::server
