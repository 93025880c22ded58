#pragma once

// favorite-server as a child process of a benchmark, on a loopback port of its
// choosing; stopped with SIGTERM when the object goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fav::bench {

class ServerProcess final {
public:
    // Runs `server` on database `db` with files from `data` and any further
    // options `extra`, its standard error written to `errorLog`; port() is 0
    // when it did not start.
    ServerProcess(const std::string& server, const std::string& db, const std::string& data,
                  const std::string& errorLog, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {server, "--listen", "127.0.0.1:0", "--db",
                                         db,     "--data",   data};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            FILE* err = std::freopen(errorLog.c_str(), "w", stderr);
            (void)err;  // without a log the server still runs
            execv(server.c_str(), argv.data());
            _exit(127);
        }
        ::close(out[1]);
        std::string text;
        char c = 0;
        while (text.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
            text += c;
        ::close(out[0]);
        const std::size_t colon = text.rfind(':');
        if (text.starts_with("listening on ") && colon != std::string::npos)
            port_ = std::atoi(text.c_str() + colon + 1);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace fav::bench
