// A TCP relay on loopback that makes a connection behave as if the server
// were far away: every chunk read from either side is handed on half a round
// trip after it arrived, in order per direction, and the connect costs one
// round trip more. The client's connect returns at once here (the kernel
// answers it), so whatever the client sends before it has heard anything
// from the server (a request, a TLS hello and the work of making it) is
// handed on a whole round trip later still: just as if its connect had
// returned one round trip after it was made and it had started then. Bandwidth is not limited.
// The relay listens with TCP Fast Open where the kernel lets a server take it
// (net.ipv4.tcp_fastopen with bit 2): a client holding a cookie from an
// earlier connection sends its first bytes (a TLS hello) in the SYN, and
// those reach the server half a round trip after the connect, not one and a
// half. Data sent after the SYN still waits for the connect as above.
// With --fastopen-key fresh the relay takes a key of its own, so no client
// holds a cookie for it yet: every first connection is a first contact.
// Optionally every Nth connection is lost as a whole: cut with a reset either at once or when the
// server's first answer bytes arrive (the request reached the server, its answer never reaches the
// client).
//
//   latency_proxy --to 127.0.0.1:PORT [--rtt-ms MS] [--lose-every N]
//                 [--lose-at connect|answer] [--fastopen-key fresh]
//
// Prints "listening on 127.0.0.1:PORT" once it accepts connections; ends on
// SIGTERM or SIGINT, or when its parent ends.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopping = 0;

void Stop(int) {
    stopping = 1;
}

// Past this much queued in one direction, the relay stops reading that
// side until the queue drains, as a real link's window would.
constexpr std::size_t kMaxQueued = 8 << 20;
constexpr std::size_t kReadSize = 256 << 10;

struct Chunk {
    Clock::time_point due;
    std::string data;  // empty: the sender's end of stream
    std::size_t sent = 0;
};

struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    std::size_t queued = 0;
    bool readDone = false;   // end of stream or error read from `from`
    bool writeDone = false;  // the end of stream was handed on to `to`
    bool blocked = false;    // `to` would block; wait until writable
    bool delivered = false;  // some bytes have reached `to`
    Clock::time_point lastDue;
};

struct Link {
    int client = -1;
    int server = -1;
    Clock::time_point connected;  // when a real connect would have completed
    Direction up;                 // client to server
    Direction down;               // server to client
    bool loseAtAnswer = false;
    // The client's SYN carried data the kernel took: the first bytes read
    // came with the SYN and skip the wait for the connect.
    bool synData = false;
    bool dead = false;
};

struct Options {
    int targetPort = 0;
    std::chrono::microseconds rtt{0};
    long loseEvery = 0;
    bool loseAtConnect = false;
    bool freshFastOpenKey = false;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "latency_proxy: %s\nusage: latency_proxy --to 127.0.0.1:PORT [--rtt-ms MS] "
                 "[--lose-every N] [--lose-at connect|answer] [--fastopen-key fresh]\n",
                 why);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            Usage("an option lacks its value");
        const std::string value = argv[++i];
        if (arg == "--to") {
            // Loopback only: this relay must never send anything off the machine.
            const std::string prefix = "127.0.0.1:";
            if (!value.starts_with(prefix))
                Usage("--to must be 127.0.0.1:PORT");
            options.targetPort = std::atoi(value.c_str() + prefix.size());
        } else if (arg == "--rtt-ms") {
            options.rtt = std::chrono::microseconds(
                static_cast<long long>(std::strtod(value.c_str(), nullptr) * 1000));
        } else if (arg == "--lose-every") {
            options.loseEvery = std::atol(value.c_str());
        } else if (arg == "--lose-at") {
            if (value != "connect" && value != "answer")
                Usage("--lose-at is connect or answer");
            options.loseAtConnect = value == "connect";
        } else if (arg == "--fastopen-key") {
            if (value != "fresh")
                Usage("--fastopen-key is fresh");
            options.freshFastOpenKey = true;
        } else {
            Usage("unknown option");
        }
    }
    if (options.targetPort <= 0 || options.targetPort > 65535)
        Usage("--to is missing");
    return options;
}

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closes with a reset instead of an orderly end: a lost connection.
void Reset(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

int ConnectTarget(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Blocking: a loopback connect completes at once.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    SetNonBlocking(fd);
    return fd;
}

void ReadSide(Link& link, Direction& d, Clock::time_point now, std::chrono::microseconds half) {
    std::string buffer(kReadSize, '\0');
    const ssize_t got = ::read(d.from, buffer.data(), buffer.size());
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (&d == &link.down && got > 0 && link.loseAtAnswer) {
        link.dead = true;  // the answer never arrives: the connection is lost
        return;
    }
    Clock::time_point due = now + half;
    if (&d == &link.up && link.synData)
        link.synData = false;  // came with the SYN: no wait for the connect
    else if (&d == &link.up && !link.down.delivered)
        due += 2 * half;  // sent before the connect would have returned
    if (&d == &link.down)
        due = std::max(due, link.connected);  // nothing arrives before the connect returns
    due = std::max(due, d.lastDue);           // in order
    d.lastDue = due;
    Chunk chunk{due, {}, 0};
    if (got > 0) {
        buffer.resize(static_cast<std::size_t>(got));
        chunk.data = std::move(buffer);
        d.queued += chunk.data.size();
    } else {
        d.readDone = true;  // end of stream, or an error handed on as one
    }
    d.queue.push_back(std::move(chunk));
}

// Hands on what is due; false when the receiving side is gone.
bool WriteSide(Direction& d, Clock::time_point now) {
    d.blocked = false;
    while (!d.queue.empty() && d.queue.front().due <= now) {
        Chunk& chunk = d.queue.front();
        if (chunk.data.empty()) {
            ::shutdown(d.to, SHUT_WR);
            d.writeDone = true;
            d.queue.pop_front();
            continue;
        }
        const ssize_t put = ::send(d.to, chunk.data.data() + chunk.sent,
                                   chunk.data.size() - chunk.sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                d.blocked = true;
                return true;
            }
            return false;
        }
        chunk.sent += static_cast<std::size_t>(put);
        d.delivered = true;
        if (chunk.sent == chunk.data.size()) {
            d.queued -= chunk.data.size();
            d.queue.pop_front();
        }
    }
    return true;
}

// Lets the listener take data in the SYN from clients with a cookie. Where
// the kernel takes no Fast Open for servers this changes nothing: every
// connection is relayed as one without.
void OfferFastOpen(int listener, bool freshKey) {
    const int queue = 256;  // connections with SYN data not yet accepted
    if (::setsockopt(listener, IPPROTO_TCP, TCP_FASTOPEN, &queue, sizeof queue) != 0)
        std::perror("latency_proxy: TCP_FASTOPEN (relaying without it)");
    if (!freshKey)
        return;
    unsigned char key[16];
    if (::getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key) ||
        ::setsockopt(listener, IPPROTO_TCP, TCP_FASTOPEN_KEY, key, sizeof key) != 0) {
        // A cookie of the machine's key may then let a client skip the
        // first contact this run is meant to show: said, as its figure
        // would come out below the least.
        std::perror(
            "latency_proxy: TCP_FASTOPEN_KEY (clients with a cookie may skip a round trip)");
    }
}

bool SynCarriedData(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           (info.tcpi_options & TCPI_OPT_SYN_DATA) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction action {};
    action.sa_handler = &Stop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // The stop signals are let in only while waiting (ppoll): one that came
    // between the loop's check and an unbounded poll would go unseen, and
    // the parent waiting for the relay's end would wait for ever.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigset_t whileWaiting;
    ::sigprocmask(SIG_BLOCK, &stopSignals, &whileWaiting);
    sigdelset(&whileWaiting, SIGTERM);
    sigdelset(&whileWaiting, SIGINT);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 512) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("latency_proxy: listen");
        return 1;
    }
    OfferFastOpen(listener, options.freshFastOpenKey);
    SetNonBlocking(listener);
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const std::chrono::microseconds half = options.rtt / 2;
    std::list<Link> links;
    long accepted = 0;
    std::vector<pollfd> fds;
    std::vector<Direction*> owners;  // the direction reading (or writing) each fd entry
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        // Hand on what is due, and find the next moment something will be.
        Clock::time_point next = Clock::time_point::max();
        for (Link& link : links) {
            for (Direction* d : {&link.up, &link.down}) {
                if (!link.dead && !WriteSide(*d, now))
                    link.dead = true;
                if (!d->blocked && !d->queue.empty())
                    next = std::min(next, d->queue.front().due);
            }
        }
        // A link ends when both ends of stream were handed on, or it died.
        for (auto it = links.begin(); it != links.end();) {
            const bool finished = it->up.writeDone && it->down.writeDone;
            if (it->dead || finished) {
                if (it->dead) {
                    Reset(it->client);
                    Reset(it->server);
                } else {
                    ::close(it->client);
                    ::close(it->server);
                }
                it = links.erase(it);
            } else {
                ++it;
            }
        }

        fds.clear();
        owners.clear();
        fds.push_back({listener, POLLIN, 0});
        owners.push_back(nullptr);
        for (Link& link : links) {
            for (Direction* d : {&link.up, &link.down}) {
                if (!d->readDone && d->queued < kMaxQueued) {
                    fds.push_back({d->from, POLLIN, 0});
                    owners.push_back(d);
                }
                if (d->blocked) {
                    fds.push_back({d->to, POLLOUT, 0});
                    owners.push_back(d);
                }
            }
        }
        timespec timeout{};
        const timespec* bounded = nullptr;
        if (next != Clock::time_point::max()) {
            const auto wait =
                std::max(std::chrono::nanoseconds(0),
                         std::chrono::ceil<std::chrono::nanoseconds>(next - Clock::now()));
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
            bounded = &timeout;
        }
        const int ready = ::ppoll(fds.data(), fds.size(), bounded, &whileWaiting);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::perror("latency_proxy: poll");
            return 1;
        }
        const Clock::time_point arrived = Clock::now();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Direction* d = owners[i];
            if (fds[i].events == POLLIN) {
                // Find the link that owns this direction to apply its rules.
                for (Link& link : links) {
                    if (d == &link.up || d == &link.down) {
                        if (!link.dead)
                            ReadSide(link, *d, arrived, half);
                        break;
                    }
                }
            }
            // POLLOUT: the next pass writes again.
        }
        if ((fds[0].revents & POLLIN) != 0) {
            while (true) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    break;
                ++accepted;
                const bool lose = options.loseEvery > 0 && accepted % options.loseEvery == 0;
                if (lose && options.loseAtConnect) {
                    Reset(client);
                    continue;
                }
                const int server = ConnectTarget(options.targetPort);
                if (server < 0) {
                    Reset(client);
                    continue;
                }
                SetNonBlocking(client);
                Link& link = links.emplace_back();
                link.client = client;
                link.server = server;
                link.connected = arrived + options.rtt;
                link.up.from = client;
                link.up.to = server;
                link.down.from = server;
                link.down.to = client;
                link.loseAtAnswer = lose;
                link.synData = SynCarriedData(client);
            }
        }
    }
    for (Link& link : links) {
        ::close(link.client);
        ::close(link.server);
    }
    ::close(listener);
    return 0;
}
