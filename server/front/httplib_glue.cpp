#include "server/front/httplib_glue.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "server/accounts/session_cookie.h"
#include "server/front/socket_io.h"
#include "server/request/client_address.h"
#include "server/storage/durability.h"

namespace fav::server {
namespace {

using Clock = std::chrono::steady_clock;

// What the handler knew about the request, for the logger that httplib calls
// right after on the same worker thread.
struct RequestNote {
    bool set = false;      // until the log line is written
    bool handled = false;  // the handler ran
    std::string path, user, note;
    // The start of the answer's body, for the metrics' answer word.
    std::string answerHead;
    std::size_t bytes = 0;
    Clock::time_point start;
    // A cached answer that the front sends from where it is kept, after the
    // head httplib writes, instead of a copy per connection.
    std::shared_ptr<const std::string> sharedBody;
    // A held answer: what httplib writes now is dropped, and the front
    // answers later (and logs it then).
    std::shared_ptr<HeldAnswer> held;
};
thread_local RequestNote tlsNote;
// Enough of an answer to tell its word ("NO SESSION" is the longest).
constexpr std::size_t kAnswerHeadBytes = 16;

// The connection a worker serves, for the log line of a request that httplib
// refuses before it has read the peer or the target itself.
struct ServedRequest {
    std::string_view peer;
    const RequestHead* head = nullptr;
    std::string_view connectionPeer;    // the connection's own peer, a proxy's maybe
    const std::string* body = nullptr;  // a POST's body, read by the front
};
thread_local ServedRequest tlsServed;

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
        if (tlsNote.held)
            return static_cast<ssize_t>(size);  // the front answers it later
        const std::string_view data(ptr, size);
        std::size_t sent = 0;
        // An answer to a change whose commit is not on disk yet stays here
        // until it is (the front sends it once the commit is).
        if (c_.outSent == c_.out.size() && c_.body == nullptr &&
            !DurableAnswer::HeldOnThisThread()) {
            c_.out.clear();
            c_.outSent = 0;
            if (SendWithoutWaiting(c_.fd.Get(), data, sent) == SendResult::Failed) {
                c_.broken = true;
                return -1;
            }
        }
        c_.out.append(data.substr(sent));
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.client;
        port = c_.peerPort;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (getsockname(c_.fd.Get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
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

}  // namespace

// cpp-httplib's parsing, routing and answer writing for one request at a
// time, on a stream the front provides.
class RequestRunner::Processor final : public httplib::Server {
public:
    bool Process(httplib::Stream& stream, bool closeConnection, bool& clientClosed,
                 const std::string& target) {
        // httplib reads the head without the query (its own limit on a
        // request line is far below ours); the handlers see the whole target.
        return process_request(stream, closeConnection, clientClosed,
                               [&target](httplib::Request& req) { req.target = target; });
    }
};

RequestRunner::RequestRunner(FavoriteService& service, RequestLog& log, RequestMetrics& metrics,
                             const std::vector<std::string>& trustedProxies,
                             std::chrono::milliseconds idleTimeout,
                             std::size_t maxRequestsPerConnection)
    : service_(service),
      log_(log),
      metrics_(metrics),
      trustedProxies_(trustedProxies),
      processor_(std::make_unique<Processor>()),
      bulkOffer_(service.Bulk().maxItems > 0 ? BulkOfferText(service.Bulk()) : std::string()) {
    Processor& processor = *processor_;
    processor.set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(idleTimeout).count()));
    processor.set_keep_alive_max_count(maxRequestsPerConnection);
    processor.set_payload_max_length(0);  // no request of the protocol has a body

    processor.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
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
        const bool post = req.method == "POST";
        if (req.method != "GET" && !head && !post) {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD, POST");
            res.set_content("ERROR method not allowed", "text/plain");
            note.note = "method not allowed";
            note.answerHead = res.body;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (head && !FavoriteService::IsStaticFile(path)) {
            // A script changes data; HEAD must not, so it is for the files.
            res.status = 405;
            res.set_header("Allow", "GET");
            res.set_content("ERROR method not allowed", "text/plain");
            note.note = "HEAD on a script";
            note.answerHead = res.body;
            return httplib::Server::HandlerResponse::Handled;
        }
        RequestContext context;
        context.peer = req.remote_addr;
        context.canHold = true;
        context.post = post;
        if (post && tlsServed.body != nullptr)
            context.body = *tlsServed.body;
        if (const ServedRequest& served = tlsServed; served.head != nullptr) {
            context.sessionToken = SessionCookieIn(served.head->cookie);
            context.userAgent = served.head->userAgent;
            context.https =
                ForwardedOverHttps(served.connectionPeer, *served.head, trustedProxies_);
        }
        Answer answer = service_.Handle(path, query, context);
        note.user = answer.user;
        if (answer.held) {
            note.held = std::move(answer.held);
            res.status = 200;
            return httplib::Server::HandlerResponse::Handled;
        }
        res.status = answer.status;
        res.set_header("Cache-Control", "no-store");
        // Told on every answer, so a client learns it from whatever it asked.
        if (!bulkOffer_.empty())
            res.set_header(std::string(kBulkOfferHeader), bulkOffer_);
        if (answer.revision > 0)
            res.set_header(std::string(kRevisionHeader), std::to_string(answer.revision));
        if (!answer.setCookie.empty())
            res.set_header("Set-Cookie", answer.setCookie);
        note.bytes = answer.Body().size();
        note.answerHead = answer.Body().substr(0, kAnswerHeadBytes);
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

    processor.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        RequestNote& note = tlsNote;
        if (note.held)
            return;  // logged when the front answers it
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
            const Clock::duration took = Clock::now() - note.start;
            entry.millis = std::chrono::duration<double, std::milli>(took).count();
            metrics_.Record(note.path, res.status, note.answerHead, took);
        } else {
            // Refused by httplib before it reached us (a malformed request
            // line or header): the request line as the front read it.
            if (served.head != nullptr)
                entry.path = LoggablePath(served.head->target);
            entry.note = "refused by the HTTP layer";
            metrics_.RecordRefused(entry.path, res.status, res.body);
        }
        log_.Write(entry);
        // The shared body stays for Run, which sends it.
        note.set = false;
    });
}

RequestRunner::~RequestRunner() = default;

void RequestRunner::Run(Connection& c) {
    tlsServed = ServedRequest{c.client, &c.request, c.peer, &c.requestBody};
    tlsNote = RequestNote{};
    HeadStream stream(c);
    bool clientClosed = false;
    const bool answered =
        processor_->Process(stream, c.closeAfterAnswer, clientClosed, c.request.target);
    if (!answered || clientClosed)
        c.closeAfterAnswer = true;
    if (tlsNote.held) {
        c.heldAnswer = std::move(tlsNote.held);
        c.heldPath = std::move(tlsNote.path);
        c.heldUser = std::move(tlsNote.user);
        c.heldSince = tlsNote.start;
        tlsNote = RequestNote{};
        tlsServed = ServedRequest{};
        return;
    }
    if (tlsNote.sharedBody && !c.broken) {
        c.body = std::move(tlsNote.sharedBody);
        c.bodySent = 0;
        // What the socket takes at once goes from here, as the head did; the
        // event thread only sends what a slow reader leaves.
        if (c.outSent == c.out.size() &&
            SendWithoutWaiting(c.fd.Get(), *c.body, c.bodySent) == SendResult::Failed)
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
    std::string().swap(c.requestBody);
}

}  // namespace fav::server
