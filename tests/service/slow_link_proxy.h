/*
 * Loopback proxy that delays a connection's setup and each of its chunks. For each client it
 * accepts, the acceptor sleeps two latencies, connects to the upstream port, and starts two Pipes,
 * one per direction. Each Pipe has a reader thread that stamps every received chunk with now plus
 * the latency, and a writer thread that sleeps until that time before sending. One mutex guards
 * the lists of sockets, pipes and threads, so the destructor can shut down, wake, join and close
 * them in that order.
 */
#pragma once

// A TCP proxy on loopback that makes a far, slow link out of a near server:
// each connection starts a round trip late, and every chunk, either way,
// arrives `latency` after it was sent, in order.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"

namespace fav::testing {

class SlowLinkProxy final {
public:
    // The port is bound before the acceptor starts, so baseUrl() is usable as soon as construction
    // returns.
    SlowLinkProxy(int upstreamPort, std::chrono::milliseconds latency)
        : upstreamPort_(upstreamPort), latency_(latency) {
        fd_ = BindLoopback(port_);
        ::listen(fd_, 16);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~SlowLinkProxy() {
        // Set before the listener is shut down, so an accept that wakes, with an error or a late
        // client, makes AcceptLoop return rather than forward.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        // With the acceptor gone, no socket, pipe or thread is added any more, so the lists below
        // are final.
        acceptor_.join();
        {
            const std::lock_guard lock(mutex_);
            // Shutting a socket down makes its reader's recv return, and that reader then queues
            // the end chunk; Stop wakes any writer blocked in Pop.
            for (int fd : sockets_)
                ::shutdown(fd, SHUT_RDWR);
            for (auto& pipe : pipes_)
                pipe->Stop();
        }
        // The join waits for the writers to drain their queues, sleeping until each chunk's due
        // time.
        for (std::thread& thread : threads_)
            thread.join();
        // Descriptors are closed only after every thread using them has ended, so a number cannot
        // be reused under a live thread.
        for (int fd : sockets_)
            ::close(fd);
        ::close(fd_);
    }
    SlowLinkProxy(const SlowLinkProxy&) = delete;
    SlowLinkProxy& operator=(const SlowLinkProxy&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    using Clock = std::chrono::steady_clock;

    // One direction of one connection: what was read, each with the time it
    // may be written.
    class Pipe final {
    public:
        // One reader pushes with steady-clock times, so due times in a queue never decrease.
        void Push(std::string chunk, Clock::time_point due) {
            const std::lock_guard lock(mutex_);
            chunks_.push_back({std::move(chunk), due});
            ready_.notify_one();
        }
        // An empty chunk is the end of the stream.
        bool Pop(std::string& chunk, Clock::time_point& due) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopped_ || !chunks_.empty(); });
            // The queue can be empty here only if the pipe was stopped; chunks queued before Stop
            // still come out first.
            if (chunks_.empty())
                return false;
            chunk = std::move(chunks_.front().first);
            due = chunks_.front().second;
            chunks_.pop_front();
            return true;
        }
        void Stop() {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            ready_.notify_all();
        }

    private:
        std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<std::pair<std::string, Clock::time_point>> chunks_;
        bool stopped_ = false;
    };

    // Each client takes one element of the listen backlog, so at most 16 can wait while this loop
    // sleeps through another client's setup.
    void AcceptLoop() {
        while (true) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0 || stopping_) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            // The connect costs a round trip on a far link.
            std::this_thread::sleep_for(2 * latency_);
            // With a 50 ms latency, the upstream connect starts 100 ms after the client was
            // accepted.
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(upstreamPort_));
            ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // Both descriptors and all four threads of one connection are recorded under a single
            // lock hold, so the destructor sees all of them or none.
            const std::lock_guard lock(mutex_);
            sockets_.push_back(client);
            sockets_.push_back(upstream);
            Forward(client, upstream);
            Forward(upstream, client);
        }
    }

    // Called with mutex_ held.
    void Forward(int from, int to) {
        // Shared by the reader, the writer and pipes_, so the destructor can stop the pipe while
        // both threads still use it.
        auto pipe = std::make_shared<Pipe>();
        pipes_.push_back(pipe);
        threads_.emplace_back([this, from, pipe] {
            char buffer[16384];
            while (true) {
                const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
                // Zero means the peer closed or the destructor shut the socket down. A data chunk
                // therefore always has at least one byte, which keeps the empty chunk free to mark
                // the end.
                if (got <= 0)
                    break;
                pipe->Push(std::string(buffer, static_cast<std::size_t>(got)),
                           Clock::now() + latency_);
            }
            // The end is due one latency later, like data, so the half-close arrives no earlier
            // than the last chunk.
            pipe->Push(std::string(), Clock::now() + latency_);
        });
        threads_.emplace_back([to, pipe] {
            std::string chunk;
            Clock::time_point due;
            while (pipe->Pop(chunk, due)) {
                // Chunks read at t=0 and t=5 ms with a 50 ms latency go out at 50 and 55 ms; a
                // chunk already past due is sent at once.
                std::this_thread::sleep_until(due);
                // Only the write side is shut, so the other direction keeps flowing until its own
                // end chunk.
                if (chunk.empty()) {
                    ::shutdown(to, SHUT_WR);
                    return;
                }
                std::string_view rest = chunk;
                while (!rest.empty()) {
                    // The loop resends the rest after a short send; MSG_NOSIGNAL turns a vanished
                    // peer into an error instead of SIGPIPE, and the writer then stops.
                    const ssize_t sent = ::send(to, rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (sent <= 0)
                        return;
                    rest.remove_prefix(static_cast<std::size_t>(sent));
                }
            }
        });
    }

    int upstreamPort_;
    std::chrono::milliseconds latency_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    // Guards sockets_, pipes_ and threads_, which the acceptor appends to and the destructor
    // reads.
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::shared_ptr<Pipe>> pipes_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace fav::testing
