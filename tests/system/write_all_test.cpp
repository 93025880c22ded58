// WriteAll against a peer that takes the bytes slowly while signals keep
// breaking the writes off: every byte arrives once and in order. And a
// failed write is reported with its reason.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "system/write_all.h"

namespace fav {
namespace {

void Nothing(int) {}

// A signal handler installed without SA_RESTART, so a blocked write returns
// early: with the bytes written so far, or EINTR when there were none.
class InterruptingSignal final {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = Nothing;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction previous_ {};
};

std::string Payload(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 251);
    return bytes;
}

TEST(WriteAll, EveryByteArrivesThroughShortAndInterruptedWrites) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const InterruptingSignal signal;
    const std::string sent = Payload(1 << 20);

    std::string received;
    std::thread reader([&] {
        char chunk[1000];
        for (;;) {
            const ssize_t n = ::read(fds[1], chunk, sizeof chunk);
            if (n <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    const pthread_t writer = ::pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done.load()) {
            ::pthread_kill(writer, SIGUSR1);
            std::this_thread::yield();
        }
    });

    const bool ok = WriteAll(fds[0], sent);
    done = true;
    interrupter.join();
    ::close(fds[0]);
    reader.join();
    ::close(fds[1]);

    EXPECT_TRUE(ok);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(WriteAll, AFailedWriteSaysWhy) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct Case {
        const char* what;
        int fd;
        int error;
    };
    ::close(fds[0]);  // nobody reads: a write ends in EPIPE (SIGPIPE ignored below)
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGPIPE, &ignore, &previous);
    const Case cases[] = {
        {"the pipe's reader has gone", fds[1], EPIPE},
        {"no such file", -1, EBADF},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(WriteAll(c.fd, "bytes")) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    sigaction(SIGPIPE, &previous, nullptr);
    ::close(fds[1]);
}

TEST(WriteAll, NothingToWriteSucceedsWithoutWriting) {
    EXPECT_TRUE(WriteAll(-1, ""));
}

}  // namespace
}  // namespace fav
