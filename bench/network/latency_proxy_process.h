/*
 * Starts the relay program as a child process with its stdout piped back, reads its first output
 * line to learn the listening port, and on destruction terminates and reaps the child. The
 * constructor blocks until that line, or end of output, arrives. A failed pipe, a failed spawn or
 * an unexpected line leaves port() at 0. Copying is deleted, so only one object signals and waits
 * for a given child.
 */
#pragma once

// The latency proxy as a child process of the benchmark, stopped when the
// object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace fav::bench {

class LatencyProxy final {
public:
    // Relays 127.0.0.1:port() to 127.0.0.1:`targetPort` with `rttMs` of
    // round trip; `extra` are further options (--lose-every N, …). port() is
    // 0 when it did not start.
    LatencyProxy(const std::string& program, int targetPort, double rttMs,
                 const std::vector<std::string>& extra = {}) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        std::vector<std::string> args{program, "--to", "127.0.0.1:" + std::to_string(targetPort),
                                      "--rtt-ms", std::to_string(rttMs)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // argv points into the strings in args, so args must outlive posix_spawn.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            // A pid_ of 0 keeps the destructor from signalling anything.
            pid_ = 0;
            ::close(out[0]);
            return;
        }
        std::string line;
        char c = 0;
        // Reading one byte at a time takes nothing past the first newline. Closing out[1] in the
        // parent lets this loop end at end of file if the child exits early.
        while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
            line.push_back(c);
        ::close(out[0]);
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.starts_with(prefix))
            port_ = std::atoi(line.c_str() + prefix.size());
    }
    ~LatencyProxy() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    int port() const { return port_; }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace fav::bench
