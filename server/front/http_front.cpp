#include "server/front/http_front.h"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/accounts/session_cookie.h"
#include "server/front/work_queue.h"
#include "server/request/client_address.h"
#include "server/storage/sqlite/group_commit.h"

namespace fav::server {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read ahead beyond the head limits, so one read burst may hold the
// start of a pipelined request too.
constexpr std::size_t kReadAhead = 16 * 1024;
// How long a connection that is being closed may still send what it had
// sent before our answer, so the answer is not lost to a reset.
constexpr std::chrono::milliseconds kLinger{1000};
constexpr std::chrono::milliseconds kSweepInterval{100};
constexpr std::size_t kMaxRequestsPerConnection = 1000;
// Connections refused at the limit are logged at most this often, so a flood
// cannot fill the log.
constexpr std::chrono::seconds kRefusalLogInterval{1};
// Freed answer memory goes back to the system once this much has been freed
// and a second has passed since the last time: the allocator keeps freed
// pages otherwise, and a burst of large answers would stay in the process.
constexpr std::size_t kTrimAfterBytes = 32 * 1024 * 1024;
constexpr std::chrono::seconds kTrimInterval{1};

// What the handler knew about the request, for the logger that httplib calls
// right after on the same worker thread.
struct RequestNote {
    bool set = false;      // until the log line is written
    bool handled = false;  // the handler ran
    std::string path, user, note;
    std::size_t bytes = 0;
    Clock::time_point start;
    // A cached answer that the front sends from where it is kept, after the
    // head httplib writes, instead of a copy per connection.
    std::shared_ptr<const std::string> sharedBody;
};
thread_local RequestNote tlsNote;

// The connection a worker serves, for the log line of a request that httplib
// refuses before it has read the peer or the target itself.
struct ServedRequest {
    std::string_view peer;
    const RequestHead* head = nullptr;
    std::string_view connectionPeer;  // the connection's own peer, a proxy's maybe
};
thread_local ServedRequest tlsServed;

class FileDescriptor final {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

enum class ConnState { Reading, Busy, Writing, Draining, Closed };

struct Connection {
    Connection(int socket, HeadLimits limits) : fd(socket), scanner(limits) {}

    FileDescriptor fd;
    std::string peer;
    int peerPort = 0;
    std::string client;         // the peer, or whom a trusted proxy names
    std::string in;             // received, not yet part of a request being served
    std::size_t inCounted = 0;  // what the unfinished-request count holds for `in`
    std::string addressKey;     // the peer's, "" for a trusted proxy
    RequestHeadScanner scanner;
    bool requestStarted = false;  // `in` holds a byte of the next request
    bool peerDone = false;        // the peer sent its last byte
    RequestHead request;          // the request a worker serves
    std::string head;             // its head as httplib reads it
    std::size_t headRead = 0;
    std::string out;  // answer bytes not sent yet, before `body`
    std::size_t outSent = 0;
    std::shared_ptr<const std::string> body;  // a shared answer body, sent after `out`
    std::size_t bodySent = 0;
    // What the answer memory count holds for this connection.
    bool holding = false;  // counted in the answer memory
    std::size_t heldOwned = 0;
    bool heldBody = false;
    Clock::time_point progress;  // when its answer last moved
    bool closeAfterAnswer = false;
    bool broken = false;  // a send failed
    std::size_t served = 0;
    ConnState state = ConnState::Reading;
    bool watched = false;
    std::uint32_t events = 0;
    Clock::time_point since;  // when it began waiting for its request
    Clock::time_point deadline;
};

enum class SendResult { All, SocketFull, Failed };

// Sends `data` from `sent` on as far as the socket takes it without waiting;
// `sent` counts what went.
SendResult SendWithoutWaiting(int fd, std::string_view data, std::size_t& sent) {
    while (sent < data.size()) {
        const ssize_t n =
            ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? SendResult::SocketFull
                                                                  : SendResult::Failed;
    }
    return SendResult::All;
}

std::string PeerText(const sockaddr_storage& addr, socklen_t length, int& port) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        port = 0;
        return "-";
    }
    port = std::atoi(service);
    return host;
}

// httplib's view of one request: the head that the event thread has read,
// and the connection's socket for the answer. What the socket does not take
// at once is queued for the event thread, so a client that reads slowly
// never holds a worker.
class HeadStream final : public httplib::Stream {
public:
    explicit HeadStream(Connection& c) : c_(c) {}

    bool is_readable() const override { return c_.headRead < c_.head.size(); }
    bool is_writable() const override { return !c_.broken; }

    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, c_.head.size() - c_.headRead);
        std::memcpy(ptr, c_.head.data() + c_.headRead, n);
        c_.headRead += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (c_.broken)
            return -1;
        std::size_t sent = 0;
        // An answer to a change whose commit is not on disk yet stays here
        // until it is (Engine::Serve).
        if (c_.outSent == c_.out.size() && c_.body == nullptr &&
            !DurableAnswer::HeldOnThisThread()) {
            c_.out.clear();
            c_.outSent = 0;
            const ssize_t n = ::send(c_.fd.get(), ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent = static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                c_.broken = true;
                return -1;
            }
        }
        c_.out.append(ptr + sent, size - sent);
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.client;
        port = c_.peerPort;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (getsockname(c_.fd.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ip.clear();
            port = 0;
            return;
        }
        ip = PeerText(addr, length, port);
    }

    // Reads and writes go through the buffers above, never through select()
    // on the descriptor, so none is reported: httplib would otherwise refuse
    // every descriptor past FD_SETSIZE.
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    Connection& c_;
};

// cpp-httplib's parsing, routing and answer writing for one request at a
// time, on a stream the front provides.
class RequestProcessor final : public httplib::Server {
public:
    bool Process(httplib::Stream& stream, bool closeConnection, bool& clientClosed,
                 const std::string& target) {
        // httplib reads the head without the query (its own limit on a
        // request line is far below ours); the handlers see the whole target.
        return process_request(stream, closeConnection, clientClosed,
                               [&target](httplib::Request& req) { req.target = target; });
    }
};

const char* ReasonOf(int status) {
    switch (status) {
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        case 400:
            return "Bad Request";
        default:
            return "Bad Request";
    }
}

}  // namespace

class HttpFront::Engine final {
public:
    Engine(const FrontConfig& config, FavoriteService& service, RequestLog& log);
    ~Engine() = default;

    int Bind();
    void Run();
    void Stop();

private:
    void InstallHandlers();
    void Accept(Clock::time_point now);
    bool EvictOne(Clock::time_point now);
    void OnEvent(Connection& c, std::uint32_t events, Clock::time_point now);
    void Read(Connection& c, Clock::time_point now);
    void Parse(Connection& c, Clock::time_point now);
    void Refuse(Connection& c, int status, std::string_view note, Clock::time_point now);
    void Dispatch(Connection& c, Clock::time_point now);
    // A worker's answer, sent as far as the socket takes it and handed back
    // to the event thread; on whichever worker runs it.
    void SendHeld(Connection& c);
    void Finished(Connection& c);
    void Serve(Connection& c);
    void TakeFinished(Clock::time_point now);
    void Flush(Connection& c, Clock::time_point now);
    // The count of answer bytes not yet taken by their clients: owned bytes
    // per connection, a shared body once however many connections send it.
    void HoldAnswer(Connection& c);
    void UpdateHeld(Connection& c);
    void ReleaseAnswer(Connection& c);
    std::size_t HeldBytes() const { return heldOwned_ + heldShared_; }
    void Report() {
        heldReport_ = HeldBytes();
        unsentReport_ = unsent_;
        headReport_ = headBytes_;
    }
    // Follows `c.in` in the count of unfinished requests' memory.
    void CountHead(Connection& c);
    // True when the unfinished requests pass a bound with `c`'s share.
    bool HeadsOverBound(const Connection& c) const;
    // Over the limit: the answers that moved least recently are dropped.
    void ShedAnswers(Clock::time_point now);
    void LogNotice(std::string_view note);
    void AfterAnswer(Connection& c, Clock::time_point now);
    void BeginClose(Connection& c, Clock::time_point now);
    void Discard(Connection& c);
    void Abort(Connection& c);
    void NoteRefusedConnection(Clock::time_point now);
    void Sweep(Clock::time_point now);
    void Watch(Connection& c, std::uint32_t events);
    void Unwatch(Connection& c);
    void Close(Connection& c);
    void Reap();
    void WatchListener(bool on);

    const FrontConfig& config_;
    FavoriteService& service_;
    RequestLog& log_;
    RequestProcessor processor_;
    std::size_t maxConnections_ = 1;

    FileDescriptor listener_;
    FileDescriptor epoll_;
    FileDescriptor wake_;
    int listenerTag_ = 0;  // epoll data of the listener and the wake-up
    int wakeTag_ = 0;
    bool listening_ = false;
    Clock::time_point listenerPausedUntil_{};
    std::size_t refusedConnections_ = 0;  // since the last log line about them
    Clock::time_point refusalLoggedAt_{};

    std::atomic<bool> stopping_{false};
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
    std::vector<Connection*> dead_;
    std::unique_ptr<WorkQueue> workers_;

    std::mutex finishedMutex_;
    std::vector<Connection*> finished_;

    std::size_t heldOwned_ = 0;
    std::size_t heldShared_ = 0;
    std::unordered_map<const std::string*, std::size_t> sharedHolders_;
    std::size_t freedSinceTrim_ = 0;
    Clock::time_point trimmedAt_{};
    std::atomic<std::size_t> heldReport_{0};
    std::atomic<std::size_t> droppedReport_{0};
    std::size_t unsent_ = 0;  // connections holding an answer
    std::atomic<std::size_t> unsentReport_{0};
    std::size_t headBytes_ = 0;
    std::unordered_map<std::string, std::size_t> headBytesOf_;
    std::atomic<std::size_t> headReport_{0};

public:
    FrontStats Stats() const {
        return {heldReport_.load(), droppedReport_.load(), unsentReport_.load(),
                headReport_.load()};
    }
};

HttpFront::Engine::Engine(const FrontConfig& config, FavoriteService& service, RequestLog& log)
    : config_(config), service_(service), log_(log) {
    epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
    wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (epoll_.get() < 0 || wake_.get() < 0)
        throw std::runtime_error(std::string("cannot set up the event loop: ") + strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &wakeTag_;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0)
        throw std::runtime_error(std::string("cannot set up the event loop: ") + strerror(errno));
    InstallHandlers();
}

void HttpFront::Engine::InstallHandlers() {
    processor_.set_keep_alive_timeout(std::max<time_t>(
        1, std::chrono::duration_cast<std::chrono::seconds>(config_.idleTimeout).count()));
    processor_.set_keep_alive_max_count(kMaxRequestsPerConnection);
    processor_.set_payload_max_length(0);  // no request of the protocol has a body

    processor_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        RequestNote& note = tlsNote;
        note = RequestNote{};
        note.set = true;
        note.handled = true;
        note.start = Clock::now();
        const std::string_view target = req.target;
        const std::size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        note.path = LoggablePath(target);
        const bool head = req.method == "HEAD";
        if (req.method != "GET" && !head) {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("ERROR method not allowed", "text/plain");
            note.note = "method not allowed";
            return httplib::Server::HandlerResponse::Handled;
        }
        if (head && !FavoriteService::IsStaticFile(path)) {
            // A script changes data; HEAD must not, so it is for the files.
            res.status = 405;
            res.set_header("Allow", "GET");
            res.set_content("ERROR method not allowed", "text/plain");
            note.note = "HEAD on a script";
            return httplib::Server::HandlerResponse::Handled;
        }
        RequestContext context;
        context.peer = req.remote_addr;
        if (const ServedRequest& served = tlsServed; served.head != nullptr) {
            context.sessionToken = SessionCookieIn(served.head->cookie);
            context.https =
                ForwardedOverHttps(served.connectionPeer, *served.head, config_.trustedProxies);
        }
        Answer answer = service_.Handle(path, query, context);
        res.status = answer.status;
        res.set_header("Cache-Control", "no-store");
        if (!answer.setCookie.empty())
            res.set_header("Set-Cookie", answer.setCookie);
        note.bytes = answer.Body().size();
        if (answer.sharedBody && !answer.sharedBody->empty() && !head) {
            // The front sends the body itself, from the cache's copy.
            res.set_header("Content-Type", answer.contentType);
            res.set_header("Content-Length", std::to_string(answer.sharedBody->size()));
            note.sharedBody = std::move(answer.sharedBody);
        } else {
            res.set_content(answer.Body(), answer.contentType.c_str());
        }
        note.user = answer.user;
        note.note = answer.note;
        return httplib::Server::HandlerResponse::Handled;
    });

    processor_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        RequestNote& note = tlsNote;
        const ServedRequest& served = tlsServed;
        LogEntry entry;
        entry.remote = req.remote_addr.empty() ? served.peer : std::string_view(req.remote_addr);
        entry.method = LoggableMethod(served.head != nullptr ? std::string_view(served.head->method)
                                                             : std::string_view(req.method));
        entry.status = res.status;
        entry.bytes = note.set ? note.bytes : res.body.size();
        if (note.set) {
            entry.path = note.path;
            entry.user = note.user;
            entry.note = note.note;
            entry.millis =
                std::chrono::duration<double, std::milli>(Clock::now() - note.start).count();
        } else {
            // Refused by httplib before it reached us (a malformed request
            // line or header): the request line as the front read it.
            if (served.head != nullptr)
                entry.path = LoggablePath(served.head->target);
            entry.note = "refused by the HTTP layer";
        }
        log_.Write(entry);
        // The shared body stays for Serve, which sends it.
        note.set = false;
    });
}

int HttpFront::Engine::Bind() {
    // Every connection is a descriptor: use what the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);  // best effort: the old limit still works
            getrlimit(RLIMIT_NOFILE, &files);
        }
        const rlim_t reserve = 64;  // the database, the log, the data files
        const std::size_t usable =
            files.rlim_cur > reserve * 2 ? static_cast<std::size_t>(files.rlim_cur - reserve) : 64;
        maxConnections_ = std::max<std::size_t>(1, std::min(config_.maxConnections, usable));
    } else {
        maxConnections_ =
            std::max<std::size_t>(1, std::min<std::size_t>(config_.maxConnections, 900));
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string where = config_.host + ":" + std::to_string(config_.port);
    if (getaddrinfo(config_.host.c_str(), std::to_string(config_.port).c_str(), &hints, &found) !=
        0) {
        throw std::runtime_error("cannot listen on " + where + ": unknown address");
    }
    std::string failure = "no address";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        FileDescriptor sock(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (sock.get() < 0) {
            failure = strerror(errno);
            continue;
        }
        // SO_REUSEADDR lets a restart bind while old connections linger;
        // SO_REUSEPORT is left off, so a second server cannot bind the same
        // port and silently take half the requests to another database.
        int yes = 1;
        setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(sock.get(), a->ai_addr, a->ai_addrlen) != 0 ||
            ::listen(sock.get(), SOMAXCONN) != 0) {
            failure = strerror(errno);
            continue;
        }
        listener_.Reset(sock.Release());
        break;
    }
    freeaddrinfo(found);
    if (listener_.get() < 0)
        throw std::runtime_error("cannot listen on " + where + ": " + failure);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    int port = 0;
    PeerText(bound, length, port);
    return port;
}

void HttpFront::Engine::WatchListener(bool on) {
    if (on == listening_ || listener_.get() < 0)
        return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &listenerTag_;
    epoll_ctl(epoll_.get(), on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_.get(), &event);
    listening_ = on;
}

void HttpFront::Engine::Run() {
    if (stopping_)
        return;
    workers_ = std::make_unique<WorkQueue>(config_.threads, config_.maxQueued);
    WatchListener(true);
    Clock::time_point lastSweep = Clock::now();
    std::vector<epoll_event> events(256);
    while (!stopping_) {
        const int n = epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(kSweepInterval.count()));
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &listenerTag_) {
                Accept(now);
            } else if (tag == &wakeTag_) {
                std::uint64_t count = 0;
                // Only resets the counter; the work is in the queue.
                [[maybe_unused]] const auto r = ::read(wake_.get(), &count, sizeof count);
                TakeFinished(now);
            } else {
                OnEvent(*static_cast<Connection*>(tag), events[i].events, now);
            }
        }
        if (now - lastSweep >= kSweepInterval) {
            Sweep(now);
            lastSweep = now;
        }
        Reap();
        Report();
    }
    WatchListener(false);
    // The queued requests still run and answer; then every connection goes.
    workers_->Shutdown();
    workers_.reset();
    connections_.clear();
    finished_.clear();
    dead_.clear();
}

void HttpFront::Engine::Stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(wake_.get(), &one, sizeof one);
}

void HttpFront::Engine::Accept(Clock::time_point now) {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        const int fd = accept4(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: pause instead of spinning on a listener
                // that stays readable; the sweep resumes it.
                WatchListener(false);
                listenerPausedUntil_ = now + kSweepInterval;
            }
            return;  // EAGAIN: all taken
        }
        if (connections_.size() - dead_.size() >= maxConnections_ && !EvictOne(now)) {
            // Told, not just dropped: a client that reads sees why.
            static constexpr std::string_view kBusy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                "Content-Length: 17\r\nRetry-After: 1\r\nConnection: close\r\n\r\nERROR server "
                "busy";
            [[maybe_unused]] const auto sent =
                ::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            NoteRefusedConnection(now);
            continue;
        }
        auto c = std::make_unique<Connection>(fd, config_.head);
        c->peer = PeerText(addr, length, c->peerPort);
        c->client = c->peer;
        if (std::find(config_.trustedProxies.begin(), config_.trustedProxies.end(),
                      CanonicalAddress(c->peer)) == config_.trustedProxies.end()) {
            c->addressKey = AddressKey(c->peer);
        }
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (config_.sendBufferBytes > 0) {
            // Best effort: the kernel's own size works too.
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &config_.sendBufferBytes,
                       sizeof config_.sendBufferBytes);
        }
        c->since = now;
        c->deadline = now + config_.idleTimeout;
        Connection& ref = *c;
        connections_.emplace(c.get(), std::move(c));
        Watch(ref, EPOLLIN);
    }
}

void HttpFront::Engine::NoteRefusedConnection(Clock::time_point now) {
    ++refusedConnections_;
    if (now - refusalLoggedAt_ < kRefusalLogInterval)
        return;
    LogNotice(std::to_string(refusedConnections_) +
              " connection(s) refused: every connection is busy, limit " +
              std::to_string(maxConnections_));
    refusedConnections_ = 0;
    refusalLoggedAt_ = now;
}

void HttpFront::Engine::LogNotice(std::string_view note) {
    LogEntry entry;
    entry.remote = "-";
    entry.method = "-";
    entry.path = "-";
    entry.status = 503;
    entry.note = note;
    log_.Write(entry);
}

bool HttpFront::Engine::EvictOne(Clock::time_point now) {
    // Room is made by the connection that has sent nothing for longest, so
    // idle connections cannot keep new ones out; failing that, by the one
    // whose request has been trickling in for longest. A connection whose
    // request waits unread in the kernel is not idle: it is read instead
    // and the search goes on, so a fresh request is never reset.
    for (int attempt = 0; attempt < 16; ++attempt) {
        Connection* idle = nullptr;
        Connection* slow = nullptr;
        for (auto& [ptr, c] : connections_) {
            if (c->state != ConnState::Reading)
                continue;
            if (!c->requestStarted) {
                if (idle == nullptr || c->since < idle->since)
                    idle = ptr;
            } else if (slow == nullptr || c->deadline < slow->deadline) {
                slow = ptr;
            }
        }
        Connection* victim = idle != nullptr ? idle : slow;
        if (victim == nullptr)
            return false;
        char probe = 0;
        if (victim == idle && ::recv(victim->fd.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 1) {
            Read(*victim, now);
            continue;
        }
        Close(*victim);
        return true;
    }
    return false;
}

void HttpFront::Engine::OnEvent(Connection& c, std::uint32_t events, Clock::time_point now) {
    switch (c.state) {
        case ConnState::Reading:
            Read(c, now);
            break;
        case ConnState::Writing:
            if ((events & (EPOLLERR | EPOLLHUP)) != 0 && (events & EPOLLOUT) == 0) {
                Close(c);
            } else {
                Flush(c, now);
            }
            break;
        case ConnState::Draining:
            Discard(c);
            break;
        case ConnState::Busy:
        case ConnState::Closed:
            break;
    }
}

void HttpFront::Engine::Read(Connection& c, Clock::time_point now) {
    const std::size_t maxBuffered =
        config_.head.maxRequestLine + config_.head.maxHeaderBytes + kReadAhead;
    char buffer[16384];
    while (c.in.size() < maxBuffered) {
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            if (!c.requestStarted) {
                // The deadline runs from the first byte, not from the last.
                c.requestStarted = true;
                c.deadline = now + config_.requestTimeout;
            }
            c.in.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        c.peerDone = true;  // end of stream, or an error that ends it
        break;
    }
    CountHead(c);
    Parse(c, now);
    CountHead(c);
    if (c.state == ConnState::Reading && c.inCounted > 0 && HeadsOverBound(c))
        Refuse(c, 503, "too many unfinished requests", now);
}

void HttpFront::Engine::CountHead(Connection& c) {
    // A short text lives inside the string itself: only a buffer of its own
    // counts.
    const std::size_t bytes = c.in.capacity() > sizeof(std::string) ? c.in.capacity() : 0;
    if (bytes == c.inCounted)
        return;
    headBytes_ = headBytes_ - c.inCounted + bytes;
    if (!c.addressKey.empty()) {
        std::size_t& mine = headBytesOf_[c.addressKey];
        mine = mine - c.inCounted + bytes;
        if (mine == 0)
            headBytesOf_.erase(c.addressKey);
    }
    if (bytes < c.inCounted)
        freedSinceTrim_ += c.inCounted - bytes;
    c.inCounted = bytes;
}

bool HttpFront::Engine::HeadsOverBound(const Connection& c) const {
    if (headBytes_ > config_.maxHeadBytes)
        return true;
    if (c.addressKey.empty())
        return false;
    const auto mine = headBytesOf_.find(c.addressKey);
    return mine != headBytesOf_.end() && mine->second > config_.maxHeadBytesPerAddress;
}

void HttpFront::Engine::Parse(Connection& c, Clock::time_point now) {
    if (c.state != ConnState::Reading)
        return;
    if (c.in.empty()) {
        if (c.peerDone)
            Close(c);
        return;
    }
    switch (c.scanner.Scan(c.in)) {
        case HeadState::Incomplete:
            if (c.peerDone)
                Close(c);  // it will never be complete
            return;
        case HeadState::RequestLineTooLong:
            Refuse(c, 414, "request line over the limit", now);
            return;
        case HeadState::HeadersTooLarge:
            Refuse(c, 431, "header fields over the limit", now);
            return;
        case HeadState::Complete:
            break;
    }
    const std::size_t length = c.scanner.length();
    std::string head = c.in.substr(0, length);
    c.in.erase(0, length);
    if (c.in.empty())
        std::string().swap(c.in);  // a long request's buffer goes with it
    c.scanner.Reset();
    if (!ParseRequestHead(head, c.request)) {
        c.in.swap(head);  // for the log line
        Refuse(c, 400, "malformed request", now);
        return;
    }
    c.client = ClientAddress(c.peer, c.request, config_.trustedProxies);
    if (HeadAnnouncesBody(head)) {
        c.in.swap(head);
        Refuse(c, 413, "request with a body", now);
        return;
    }
    if (std::min(c.request.target.find('?'), c.request.target.size()) > kMaxPathBytes) {
        c.in.swap(head);
        Refuse(c, 414, "path over the limit", now);
        return;
    }
    c.head = HeadForProcessing(c.request);
    Dispatch(c, now);
}

void HttpFront::Engine::Refuse(Connection& c, int status, std::string_view note,
                               Clock::time_point now) {
    const RequestLine line = ReadRequestLine(c.in);
    LogEntry entry;
    entry.remote = c.client;
    entry.method = LoggableMethod(line.method);
    entry.path = LoggablePath(line.target);
    entry.status = status;
    const std::string body = "ERROR " + std::string(note);
    entry.bytes = body.size();
    entry.note = note;
    log_.Write(entry);

    std::string().swap(c.in);
    CountHead(c);
    c.out = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            (status == 503 ? "\r\nRetry-After: 1" : "") + "\r\nConnection: close\r\n\r\n" + body;
    c.outSent = 0;
    c.closeAfterAnswer = true;
    c.state = ConnState::Writing;
    c.deadline = now + config_.writeTimeout;
    c.progress = now;
    HoldAnswer(c);
    Flush(c, now);
}

void HttpFront::Engine::Dispatch(Connection& c, Clock::time_point now) {
    Unwatch(c);
    c.state = ConnState::Busy;
    c.headRead = 0;
    ++c.served;
    // A peer that has sent its last byte still gets an answer to every
    // request it sent; the last one closes.
    c.closeAfterAnswer =
        (c.peerDone && c.in.empty()) || stopping_ || c.served >= kMaxRequestsPerConnection;
    Connection* job = &c;
    if (workers_->TryEnqueue(c.served == 1 ? WorkQueue::Lane::First : WorkQueue::Lane::Repeat,
                             [this, job] { Serve(*job); })) {
        return;
    }
    // Every worker is busy and the queue is full: say so now rather than
    // keep the client waiting for a turn that may come too late for it.
    c.state = ConnState::Reading;
    c.in = c.request.method + " " + c.request.target + " " + c.request.version + "\r\n";
    c.head.clear();
    Refuse(c, 503, "server busy, every worker and the queue are full", now);
}

void HttpFront::Engine::Serve(Connection& c) {
    // On a worker thread: the event thread leaves a busy connection alone.
    tlsServed = ServedRequest{c.client, &c.request, c.peer};
    tlsNote = RequestNote{};
    // A change's answer waits for its commit to reach the disk here rather
    // than in the store, so this thread serves the next request meanwhile.
    DurableAnswer durable;
    HeadStream stream(c);
    bool clientClosed = false;
    const bool answered =
        processor_.Process(stream, c.closeAfterAnswer, clientClosed, c.request.target);
    if (!answered || clientClosed)
        c.closeAfterAnswer = true;
    if (tlsNote.sharedBody && !c.broken) {
        c.body = std::move(tlsNote.sharedBody);
        c.bodySent = 0;
        // What the socket takes at once goes from here, as the head did; the
        // event thread only sends what a slow reader leaves.
        if (c.outSent == c.out.size() &&
            SendWithoutWaiting(c.fd.get(), *c.body, c.bodySent) == SendResult::Failed)
            c.broken = true;
        if (c.bodySent == c.body->size())
            c.body.reset();
    }
    if (!tlsNote.handled) {
        // Refused by httplib before the handler ran: what else this
        // connection sends is not understood either.
        c.closeAfterAnswer = true;
    }
    tlsNote = RequestNote{};
    tlsServed = ServedRequest{};
    if (!durable.held()) {
        Finished(c);
        return;
    }
    // Runs on whichever worker ran the sync that covered the change, once
    // that sync has returned; the connection stays busy until then.
    durable.Then([this, &c] {
        SendHeld(c);
        Finished(c);
    });
}

void HttpFront::Engine::SendHeld(Connection& c) {
    // As much as the socket takes at once, as an answer not held would have
    // gone; the event thread sends the rest. Sent from here also when the
    // server is stopping and the event thread no longer sends anything.
    if (!c.broken && SendWithoutWaiting(c.fd.get(), c.out, c.outSent) == SendResult::Failed)
        c.broken = true;
}

void HttpFront::Engine::Finished(Connection& c) {
    {
        std::lock_guard lock(finishedMutex_);
        finished_.push_back(&c);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(wake_.get(), &one, sizeof one);
}

void HttpFront::Engine::TakeFinished(Clock::time_point now) {
    std::vector<Connection*> done;
    {
        std::lock_guard lock(finishedMutex_);
        done.swap(finished_);
    }
    for (Connection* c : done) {
        std::string().swap(c->head);
        if (c->broken) {
            Close(*c);
            continue;
        }
        c->state = ConnState::Writing;
        c->deadline = now + config_.writeTimeout;
        c->progress = now;
        HoldAnswer(*c);
        Flush(*c, now);
    }
    if (HeldBytes() > config_.maxAnswerBytes)
        ShedAnswers(now);
    Report();
}

void HttpFront::Engine::HoldAnswer(Connection& c) {
    if (!c.holding) {
        c.holding = true;
        ++unsent_;
    }
    c.heldOwned = c.out.size() - c.outSent;
    heldOwned_ += c.heldOwned;
    if (c.body != nullptr && !c.heldBody) {
        c.heldBody = true;
        if (sharedHolders_[c.body.get()]++ == 0)
            heldShared_ += c.body->size();
    }
}

void HttpFront::Engine::UpdateHeld(Connection& c) {
    const std::size_t unsent = c.out.size() - c.outSent;
    heldOwned_ -= c.heldOwned - unsent;
    freedSinceTrim_ += c.heldOwned - unsent;
    c.heldOwned = unsent;
}

void HttpFront::Engine::ReleaseAnswer(Connection& c) {
    if (c.holding) {
        c.holding = false;
        --unsent_;
    }
    heldOwned_ -= c.heldOwned;
    freedSinceTrim_ += c.heldOwned;
    c.heldOwned = 0;
    if (c.heldBody) {
        c.heldBody = false;
        const auto it = sharedHolders_.find(c.body.get());
        if (it != sharedHolders_.end() && --it->second == 0) {
            heldShared_ -= c.body->size();
            freedSinceTrim_ += c.body->size();
            sharedHolders_.erase(it);
        }
    }
    c.body.reset();
    c.bodySent = 0;
    std::string().swap(c.out);
    c.outSent = 0;
}

void HttpFront::Engine::ShedAnswers(Clock::time_point now) {
    std::vector<Connection*> writing;
    for (auto& [ptr, c] : connections_) {
        if (c->state == ConnState::Writing)
            writing.push_back(ptr);
    }
    std::sort(writing.begin(), writing.end(),
              [](const Connection* a, const Connection* b) { return a->progress < b->progress; });
    std::size_t dropped = 0;
    for (Connection* c : writing) {
        if (HeldBytes() <= config_.maxAnswerBytes)
            break;
        Abort(*c);
        ++dropped;
    }
    droppedReport_ += dropped;
    if (dropped > 0) {
        LogNotice(std::to_string(dropped) +
                  " answer(s) dropped: unsent answers over the memory limit of " +
                  std::to_string(config_.maxAnswerBytes) + " bytes");
    }
    (void)now;
}

void HttpFront::Engine::Flush(Connection& c, Clock::time_point now) {
    const auto sendFrom = [&](const std::string& data, std::size_t& sent) {
        const std::size_t before = sent;
        const SendResult result = SendWithoutWaiting(c.fd.get(), data, sent);
        if (sent != before) {
            c.deadline = now + config_.writeTimeout;
            c.progress = now;
        }
        return result;
    };
    SendResult done = sendFrom(c.out, c.outSent);
    UpdateHeld(c);
    if (done == SendResult::All && c.body != nullptr)
        done = sendFrom(*c.body, c.bodySent);
    if (done == SendResult::SocketFull) {
        Watch(c, EPOLLOUT);
        return;
    }
    if (done == SendResult::Failed) {
        Close(c);
        return;
    }
    // A large answer's memory must not stay with an idle connection.
    ReleaseAnswer(c);
    AfterAnswer(c, now);
}

void HttpFront::Engine::AfterAnswer(Connection& c, Clock::time_point now) {
    if (c.closeAfterAnswer) {
        BeginClose(c, now);
        return;
    }
    c.state = ConnState::Reading;
    c.since = now;
    c.requestStarted = !c.in.empty();
    c.deadline = now + (c.requestStarted ? config_.requestTimeout : config_.idleTimeout);
    Watch(c, EPOLLIN);
    Parse(c, now);  // a pipelined request may be waiting already
}

void HttpFront::Engine::BeginClose(Connection& c, Clock::time_point now) {
    if (c.peerDone) {
        Close(c);
        return;
    }
    ::shutdown(c.fd.get(), SHUT_WR);
    c.state = ConnState::Draining;
    c.in.clear();
    c.deadline = now + kLinger;
    Watch(c, EPOLLIN);
}

void HttpFront::Engine::Discard(Connection& c) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        Close(c);
        return;
    }
}

void HttpFront::Engine::Abort(Connection& c) {
    // A reset instead of a FIN: the unsent rest of the answer is dropped at
    // once, so a peer that never reads cannot keep it in the kernel's
    // buffers either.
    // Best effort: should it fail, the plain close still frees the
    // connection, and only the kernel's copy lingers until the peer goes.
    const linger reset{1, 0};
    setsockopt(c.fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close(c);
}

void HttpFront::Engine::Sweep(Clock::time_point now) {
    if (!listening_ && now >= listenerPausedUntil_ && !stopping_)
        WatchListener(true);
    Report();
    if (freedSinceTrim_ >= kTrimAfterBytes && now - trimmedAt_ >= kTrimInterval) {
        malloc_trim(0);
        freedSinceTrim_ = 0;
        trimmedAt_ = now;
    }
    for (auto& [ptr, c] : connections_) {
        if (c->state == ConnState::Busy || c->state == ConnState::Closed || now < c->deadline)
            continue;
        if (c->state == ConnState::Reading && c->requestStarted) {
            Refuse(*c, 408, "request not complete in time", now);
        } else if (c->state == ConnState::Writing) {
            Abort(*c);  // the peer stopped reading its answer
        } else {
            Close(*c);
        }
    }
}

void HttpFront::Engine::Watch(Connection& c, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = &c;
    if (!c.watched) {
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c.fd.get(), &event) != 0) {
            Close(c);
            return;
        }
        c.watched = true;
    } else if (c.events != events) {
        epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &event);
    }
    c.events = events;
}

void HttpFront::Engine::Unwatch(Connection& c) {
    if (!c.watched)
        return;
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
    c.watched = false;
    c.events = 0;
}

void HttpFront::Engine::Close(Connection& c) {
    if (c.state == ConnState::Closed)
        return;
    if (c.state != ConnState::Busy)
        ReleaseAnswer(c);
    Unwatch(c);
    c.state = ConnState::Closed;
    dead_.push_back(&c);
}

void HttpFront::Engine::Reap() {
    // Deferred, so an event later in the same batch never meets freed memory.
    for (Connection* c : dead_) {
        std::string().swap(c->in);
        CountHead(*c);
        connections_.erase(c);
    }
    dead_.clear();
}

HttpFront::HttpFront(FrontConfig config)
    : config_(std::move(config)),
      service_(config_.service),
      log_(config_.log, config_.logQueueBytes),
      engine_(std::make_unique<Engine>(config_, service_, log_)) {}

HttpFront::~HttpFront() {
    Stop();
}

int HttpFront::Bind() {
    port_ = engine_->Bind();
    return port_;
}

void HttpFront::Run() {
    engine_->Run();
}

void HttpFront::Stop() {
    engine_->Stop();
}

FrontStats HttpFront::Stats() const {
    return engine_->Stats();
}

}  // namespace fav::server
