#include "server/front/http_front.h"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/front/answer_budget.h"
#include "server/front/connection.h"
#include "server/front/httplib_glue.h"
#include "server/front/listener.h"
#include "server/front/socket_io.h"
#include "server/front/work_queue.h"
#include "server/request/client_address.h"
#include "server/storage/durability.h"

namespace fav::server {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read ahead beyond the head limits, so one read burst may hold the
// start of a pipelined request too.
constexpr std::size_t kReadAhead = 16 * 1024;
// How long a request's body may take to arrive after its head.
constexpr std::chrono::milliseconds kBodyTimeout{60000};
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
    Engine(const FrontConfig& config, FavoriteService& service, RequestLog& log,
           RequestMetrics& metrics);
    ~Engine() = default;

    int Bind(std::string& fastOpenRefused);
    void Run();
    void Stop();

private:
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
    // A request whose answer is held: kept without a thread until woken.
    void Park(Connection& c, Clock::time_point now);
    // Answers a parked connection with the revision its held answer has,
    // then serves the connection on as after any answer.
    void AnswerHeld(Connection& c, Clock::time_point now, std::string_view why);
    // The same, sent at once as far as the socket takes it and the
    // connection closed (room for a new one at the limit, a shutdown).
    void AnswerHeldAndClose(Connection& c, Clock::time_point now, std::string_view why);
    std::string HeldAnswerText(Connection& c, bool close, std::string_view why,
                               Clock::time_point now);
    void Unpark(Connection& c);
    void Flush(Connection& c, Clock::time_point now);
    // Counts what is left of `c`'s answer in the answer budget.
    void HoldAnswer(Connection& c);
    void ReleaseAnswer(Connection& c);
    void Report() {
        heldReport_ = answers_.held();
        unsentReport_ = answers_.answers();
        headReport_ = heads_.held();
        parkedReport_ = parked_.size();
        connectionsReport_ = connections_.size() - dead_.size();
    }
    // Follows `c.in` in the count of unfinished requests' memory.
    void CountHead(Connection& c);
    // Over the limit: the answers that moved least recently are dropped.
    void ShedAnswers(Clock::time_point now);
    void LogNotice(std::string_view note);
    void AfterAnswer(Connection& c, Clock::time_point now);
    void BeginClose(Connection& c, Clock::time_point now);
    void Discard(Connection& c);
    void Abort(Connection& c);
    void NoteRefusedConnection(Clock::time_point now);
    void Sweep(Clock::time_point now);
    // Moves an awaited body out of `in` once it is whole; false until then.
    bool TakeBody(Connection& c);
    void Watch(Connection& c, std::uint32_t events);
    void Unwatch(Connection& c);
    void Close(Connection& c);
    void Reap();
    void WatchListener(bool on);

    const FrontConfig& config_;
    FavoriteService& service_;
    RequestLog& log_;
    RequestMetrics& metrics_;
    RequestRunner runner_;
    std::size_t maxConnections_ = 1;

    UniqueFd listener_;
    UniqueFd epoll_;
    UniqueFd wake_;
    int listenerTag_ = 0;  // epoll data of the listener and the wake-up
    int wakeTag_ = 0;
    bool listening_ = false;
    Clock::time_point listenerPausedUntil_{};
    std::size_t refusedConnections_ = 0;  // since the last log line about them
    Clock::time_point refusalLoggedAt_{};

    std::atomic<bool> stopping_{false};
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
    // The connections the sweep looks at: all but the parked ones, which
    // wait in the order their holds end, so thousands of held watches cost
    // the sweep nothing until one is due.
    std::unordered_set<Connection*> swept_;
    std::set<std::pair<Clock::time_point, Connection*>> holdEnds_;
    std::vector<Connection*> dead_;
    std::unique_ptr<WorkQueue> workers_;
    WorkQueue::Counters queueCounters_;

    std::mutex finishedMutex_;
    std::vector<Connection*> finished_;
    // Held answers woken since the event thread last looked (under
    // finishedMutex_), and the parked connection of each held answer.
    std::vector<HeldAnswer*> woken_;
    std::unordered_map<HeldAnswer*, Connection*> parked_;

    AnswerBudget answers_;
    std::uint64_t answersTaken_ = 0;
    HeadBudget heads_;
    std::size_t freedSinceTrim_ = 0;
    Clock::time_point trimmedAt_{};
    // The figures Stats() reads from other threads.
    std::atomic<std::size_t> heldReport_{0};
    std::atomic<std::size_t> droppedReport_{0};
    std::atomic<std::size_t> unsentReport_{0};
    std::atomic<std::size_t> headReport_{0};
    std::atomic<std::size_t> parkedReport_{0};
    std::atomic<std::size_t> connectionsReport_{0};

public:
    FrontStats Stats() const {
        constexpr auto relaxed = std::memory_order_relaxed;
        return {heldReport_.load(),
                droppedReport_.load(),
                unsentReport_.load(),
                headReport_.load(),
                parkedReport_.load(),
                connectionsReport_.load(),
                queueCounters_.first.load(relaxed),
                queueCounters_.repeat.load(relaxed),
                queueCounters_.running.load(relaxed)};
    }
};

HttpFront::Engine::Engine(const FrontConfig& config, FavoriteService& service, RequestLog& log,
                          RequestMetrics& metrics)
    : config_(config),
      service_(service),
      log_(log),
      metrics_(metrics),
      runner_(service, log, metrics, config.trustedProxies, config.idleTimeout,
              kMaxRequestsPerConnection),
      answers_(config.maxAnswerBytes),
      heads_(config.maxHeadBytes, config.maxHeadBytesPerAddress) {
    epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
    wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (epoll_.Get() < 0 || wake_.Get() < 0)
        throw std::runtime_error(std::string("cannot set up the event loop: ") + strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &wakeTag_;
    if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &event) != 0)
        throw std::runtime_error(std::string("cannot set up the event loop: ") + strerror(errno));
}

int HttpFront::Engine::Bind(std::string& fastOpenRefused) {
    maxConnections_ = UsableConnections(config_.maxConnections);
    int port = 0;
    listener_ = Listen(config_.host, config_.port, port, fastOpenRefused);
    return port;
}

void HttpFront::Engine::WatchListener(bool on) {
    if (on == listening_ || !listener_)
        return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &listenerTag_;
    epoll_ctl(epoll_.Get(), on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_.Get(), &event);
    listening_ = on;
}

void HttpFront::Engine::Run() {
    if (stopping_)
        return;
    workers_ = std::make_unique<WorkQueue>(config_.threads, config_.maxQueued, &queueCounters_);
    WatchListener(true);
    Clock::time_point lastSweep = Clock::now();
    std::vector<epoll_event> events(256);
    while (!stopping_) {
        const int n = epoll_wait(epoll_.Get(), events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(kSweepInterval.count()));
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &listenerTag_) {
                Accept(now);
            } else if (tag == &wakeTag_) {
                std::uint64_t count = 0;
                // Only resets the counter; the work is in the queue.
                [[maybe_unused]] const auto r = ::read(wake_.Get(), &count, sizeof count);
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
    // Held requests get their answer now, as far as the socket takes it:
    // the client asks again elsewhere or later instead of waiting out the
    // hold on a connection that is gone. After this no wake can reach a
    // connection.
    std::vector<Connection*> parked;
    {
        std::lock_guard lock(finishedMutex_);
        for (Connection* c : finished_) {
            if (c->heldAnswer && !c->broken)
                parked.push_back(c);
        }
    }
    for (const auto& [held, c] : parked_)
        parked.push_back(c);
    for (Connection* c : parked)
        AnswerHeldAndClose(*c, Clock::now(), "server stopping");
    swept_.clear();
    holdEnds_.clear();
    connections_.clear();
    finished_.clear();
    dead_.clear();
}

void HttpFront::Engine::Stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(wake_.Get(), &one, sizeof one);
}

void HttpFront::Engine::Accept(Clock::time_point now) {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        UniqueFd socket(accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), &length,
                                SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket) {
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
            std::size_t sent = 0;
            // Best effort: the connection closes either way.
            SendWithoutWaiting(socket.Get(), kBusy, sent);
            metrics_.NoteRefusedConnection();
            NoteRefusedConnection(now);
            continue;
        }
        const int fd = socket.Get();
        auto c = std::make_unique<Connection>(std::move(socket), config_.head);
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
        swept_.insert(&ref);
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
        if (victim == nullptr) {
            // Held watches are next: the one nearest its hold's end (held
            // longest) is answered now
            // (its client renews it on a connection of its own), so a crowd
            // of idle PCs cannot keep out a request that does something.
            if (holdEnds_.empty())
                return false;
            AnswerHeldAndClose(*holdEnds_.begin()->second, now, "answered early: connection limit");
            return true;
        }
        char probe = 0;
        if (victim == idle && ::recv(victim->fd.Get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 1) {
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
        case ConnState::Parked:
            // Only the end of the connection is watched: the client went
            // away, or will send nothing more while it waits.
            Close(c);
            break;
        case ConnState::Busy:
        case ConnState::Closed:
            break;
    }
}

void HttpFront::Engine::Read(Connection& c, Clock::time_point now) {
    const std::size_t maxHead =
        config_.head.maxRequestLine + config_.head.maxHeaderBytes + kReadAhead;
    char buffer[16384];
    // A body announced by its head is awaited whole (within its bound).
    while (c.in.size() < (c.awaitingBody ? c.bodyAwaited + kReadAhead : maxHead)) {
        const ssize_t n = ::recv(c.fd.Get(), buffer, sizeof buffer, 0);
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
    if (c.state == ConnState::Reading && c.inCounted > 0 && heads_.Over(c.addressKey))
        Refuse(c, 503, "too many unfinished requests", now);
}

void HttpFront::Engine::CountHead(Connection& c) {
    // A short text lives inside the string itself: only a buffer of its own
    // counts.
    heads_.Count(c.addressKey, c.inCounted,
                 c.in.capacity() > sizeof(std::string) ? c.in.capacity() : 0);
}

void HttpFront::Engine::Parse(Connection& c, Clock::time_point now) {
    if (c.state != ConnState::Reading)
        return;
    if (c.awaitingBody) {
        if (TakeBody(c)) {
            c.head = HeadForProcessing(c.request);
            Dispatch(c, now);
        } else if (c.peerDone) {
            Close(c);  // it will never be complete
        }
        return;
    }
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
    if (std::min(c.request.target.find('?'), c.request.target.size()) > kMaxPathBytes) {
        c.in.swap(head);
        Refuse(c, 414, "path over the limit", now);
        return;
    }
    if (HeadAnnouncesBody(head)) {
        // Only a POST may bring one (the bulk add's), announced by its
        // length and within the bulk's bound; the service refuses it beside
        // any other script.
        const std::optional<std::size_t> bodyLength = AnnouncedBodyLength(head);
        if (c.request.method != "POST" || !bodyLength || *bodyLength > service_.Bulk().maxBytes) {
            c.in.swap(head);
            Refuse(c, 413, "request with a body", now);
            return;
        }
        c.awaitingBody = true;
        c.bodyAwaited = *bodyLength;
        // A body at a slow link's pace gets longer than a head.
        c.deadline = now + std::max(config_.requestTimeout, kBodyTimeout);
        if (!TakeBody(c)) {
            if (c.peerDone)
                Close(c);
            return;
        }
    }
    c.head = HeadForProcessing(c.request);
    Dispatch(c, now);
}

bool HttpFront::Engine::TakeBody(Connection& c) {
    if (c.in.size() < c.bodyAwaited)
        return false;
    c.requestBody.assign(c.in, 0, c.bodyAwaited);
    c.in.erase(0, c.bodyAwaited);
    if (c.in.empty())
        std::string().swap(c.in);
    c.awaitingBody = false;
    c.bodyAwaited = 0;
    return true;
}

void HttpFront::Engine::Refuse(Connection& c, int status, std::string_view note,
                               Clock::time_point now) {
    if (c.awaitingBody) {
        // What `in` holds is the body: the log names the request instead.
        c.in = c.request.method + " " + c.request.target + " " + c.request.version + "\r\n";
        c.awaitingBody = false;
    }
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
    metrics_.RecordRefused(line.target, status, body);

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
    // A change's answer waits for its commit to reach the disk here rather
    // than in the store, so this thread serves the next request meanwhile.
    DurableAnswer durable;
    runner_.Run(c);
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
    if (!c.broken && SendWithoutWaiting(c.fd.Get(), c.out, c.outSent) == SendResult::Failed)
        c.broken = true;
}

void HttpFront::Engine::Finished(Connection& c) {
    {
        std::lock_guard lock(finishedMutex_);
        finished_.push_back(&c);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(wake_.Get(), &one, sizeof one);
}

void HttpFront::Engine::TakeFinished(Clock::time_point now) {
    std::vector<Connection*> done;
    std::vector<HeldAnswer*> woken;
    {
        std::lock_guard lock(finishedMutex_);
        done.swap(finished_);
        woken.swap(woken_);
    }
    for (Connection* c : done) {
        std::string().swap(c->head);
        if (c->broken) {
            Close(*c);
            continue;
        }
        if (c->heldAnswer) {
            Park(*c, now);
            continue;
        }
        c->state = ConnState::Writing;
        c->deadline = now + config_.writeTimeout;
        c->progress = now;
        HoldAnswer(*c);
        Flush(*c, now);
    }
    for (HeldAnswer* held : woken) {
        // Gone when its connection closed or was answered meanwhile; a held
        // answer parked since at the same address is not woken.
        if (const auto it = parked_.find(held); it != parked_.end() && held->woken())
            AnswerHeld(*it->second, now, "woken by a change");
    }
    if (answers_.over())
        ShedAnswers(now);
    Report();
}

void HttpFront::Engine::Park(Connection& c, Clock::time_point now) {
    c.state = ConnState::Parked;
    c.deadline = c.heldAnswer->deadline();
    HeldAnswer* held = c.heldAnswer.get();
    parked_.emplace(held, &c);
    swept_.erase(&c);
    holdEnds_.emplace(c.deadline, &c);
    // EPOLLRDHUP alone: a request the client sends meanwhile waits in the
    // kernel until this one is answered, as any pipelined request does.
    Watch(c, EPOLLRDHUP);
    held->OnWake([this, held] {
        {
            std::lock_guard lock(finishedMutex_);
            woken_.push_back(held);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto r = ::write(wake_.Get(), &one, sizeof one);
    });
    (void)now;
}

void HttpFront::Engine::Unpark(Connection& c) {
    if (!c.heldAnswer)
        return;
    c.heldAnswer->Cancel();
    parked_.erase(c.heldAnswer.get());
    holdEnds_.erase({c.deadline, &c});
    swept_.insert(&c);
}

std::string HttpFront::Engine::HeldAnswerText(Connection& c, bool close, std::string_view why,
                                              Clock::time_point now) {
    const std::string body =
        std::string(kAnswerOk) + "," + std::to_string(c.heldAnswer->revision());
    LogEntry entry;
    entry.remote = c.client;
    entry.method = "GET";
    entry.path = c.heldPath;
    entry.status = 200;
    entry.bytes = body.size();
    entry.user = c.heldUser;
    const std::string note = body + " " + std::string(why);
    entry.note = note;
    entry.millis = std::chrono::duration<double, std::milli>(now - c.heldSince).count();
    log_.Write(entry);
    metrics_.Record(c.heldPath, 200, body, now - c.heldSince);
    // As cpp-httplib writes the answers it serves.
    return "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n" +
           (close ? std::string("Connection: close\r\n")
                  : "Keep-Alive: timeout=" +
                        std::to_string(std::max<long long>(
                            1, std::chrono::duration_cast<std::chrono::seconds>(config_.idleTimeout)
                                   .count())) +
                        ", max=" + std::to_string(kMaxRequestsPerConnection - c.served) +
                        "\r\nConnection: Keep-Alive\r\n") +
           "\r\n" + body;
}

void HttpFront::Engine::AnswerHeld(Connection& c, Clock::time_point now, std::string_view why) {
    Unpark(c);
    c.closeAfterAnswer = c.closeAfterAnswer || stopping_;
    c.out = HeldAnswerText(c, c.closeAfterAnswer, why, now);
    c.outSent = 0;
    c.heldAnswer.reset();
    Unwatch(c);
    c.state = ConnState::Writing;
    c.deadline = now + config_.writeTimeout;
    c.progress = now;
    HoldAnswer(c);
    Flush(c, now);
}

void HttpFront::Engine::AnswerHeldAndClose(Connection& c, Clock::time_point now,
                                           std::string_view why) {
    Unpark(c);
    const std::string text = HeldAnswerText(c, true, why, now);
    std::size_t sent = 0;
    // Best effort: a few hundred bytes that a live client's socket takes;
    // the connection closes either way.
    SendWithoutWaiting(c.fd.Get(), text, sent);
    c.heldAnswer.reset();
    Close(c);
}

void HttpFront::Engine::HoldAnswer(Connection& c) {
    c.answer = ++answersTaken_;
    answers_.Hold(c.held, c.out.size() - c.outSent, c.body);
}

void HttpFront::Engine::ReleaseAnswer(Connection& c) {
    answers_.Release(c.held);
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
    // Of answers that last moved in the same turn of the loop, the one
    // taken first goes first.
    std::sort(writing.begin(), writing.end(), [](const Connection* a, const Connection* b) {
        return a->progress != b->progress ? a->progress < b->progress : a->answer < b->answer;
    });
    std::size_t dropped = 0;
    for (Connection* c : writing) {
        if (!answers_.over())
            break;
        Abort(*c);
        ++dropped;
    }
    droppedReport_ += dropped;
    if (dropped > 0) {
        LogNotice(std::to_string(dropped) +
                  " answer(s) dropped: unsent answers over the memory limit of " +
                  std::to_string(answers_.limit()) + " bytes");
    }
    (void)now;
}

void HttpFront::Engine::Flush(Connection& c, Clock::time_point now) {
    const auto sendFrom = [&](const std::string& data, std::size_t& sent) {
        const std::size_t before = sent;
        const SendResult result = SendWithoutWaiting(c.fd.Get(), data, sent);
        if (sent != before) {
            c.deadline = now + config_.writeTimeout;
            c.progress = now;
        }
        return result;
    };
    SendResult done = sendFrom(c.out, c.outSent);
    answers_.Sent(c.held, c.out.size() - c.outSent);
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
    ::shutdown(c.fd.Get(), SHUT_WR);
    c.state = ConnState::Draining;
    c.in.clear();
    c.deadline = now + kLinger;
    Watch(c, EPOLLIN);
}

void HttpFront::Engine::Discard(Connection& c) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(c.fd.Get(), buffer, sizeof buffer, 0);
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
    setsockopt(c.fd.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close(c);
}

void HttpFront::Engine::Sweep(Clock::time_point now) {
    if (!listening_ && now >= listenerPausedUntil_ && !stopping_)
        WatchListener(true);
    Report();
    freedSinceTrim_ += answers_.TakeFreed() + heads_.TakeFreed();
    if (freedSinceTrim_ >= kTrimAfterBytes && now - trimmedAt_ >= kTrimInterval) {
        malloc_trim(0);
        freedSinceTrim_ = 0;
        trimmedAt_ = now;
    }
    for (Connection* c : swept_) {
        if (c->state == ConnState::Busy || c->state == ConnState::Closed ||
            c->state == ConnState::Parked || now < c->deadline)
            continue;
        if (c->state == ConnState::Reading && c->requestStarted) {
            Refuse(*c, 408, "request not complete in time", now);
        } else if (c->state == ConnState::Writing) {
            Abort(*c);  // the peer stopped reading its answer
        } else {
            Close(*c);
        }
    }
    while (!holdEnds_.empty() && holdEnds_.begin()->first <= now)
        AnswerHeld(*holdEnds_.begin()->second, now, "at the hold limit");
}

void HttpFront::Engine::Watch(Connection& c, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = &c;
    if (!c.watched) {
        if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, c.fd.Get(), &event) != 0) {
            Close(c);
            return;
        }
        c.watched = true;
    } else if (c.events != events) {
        epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, c.fd.Get(), &event);
    }
    c.events = events;
}

void HttpFront::Engine::Unwatch(Connection& c) {
    if (!c.watched)
        return;
    epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, c.fd.Get(), nullptr);
    c.watched = false;
    c.events = 0;
}

void HttpFront::Engine::Close(Connection& c) {
    if (c.state == ConnState::Closed)
        return;
    if (c.state == ConnState::Parked)
        Unpark(c);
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
        swept_.erase(c);
        connections_.erase(c);
    }
    dead_.clear();
}

HttpFront::HttpFront(FrontConfig config)
    : config_(std::move(config)),
      service_(config_.service),
      log_(config_.log, config_.logQueueBytes),
      engine_(std::make_unique<Engine>(config_, service_, log_, metrics_)) {}

HttpFront::~HttpFront() {
    Stop();
}

int HttpFront::Bind() {
    port_ = engine_->Bind(fastOpenRefused_);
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
