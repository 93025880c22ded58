#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fav::server::testing {

struct ChildResult {
    bool exited = false;
    int code = -1;
    std::string out, err;
};

// favorite-server (this build's) run as a child with `args`: standard output
// through a pipe, standard error into `errFile`. Killed when destroyed
// before it ended.
class ChildProcess final {
public:
    ChildProcess(const std::vector<std::string>& args, std::filesystem::path errFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line on standard output, "" when none came within `timeout`.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // "… on HOST:PORT" lines give their port; 0 when the line did not come.
    int ReadPort(const std::string& prefix);
    void Signal(int signal) const;
    pid_t pid() const { return pid_; }
    // True once the child has ended (without reaping it).
    bool Ended();
    ChildResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    pid_t pid_ = 0;
    int out_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::string buffer_;
    std::filesystem::path errFile_;
};

// Runs favorite-server with `args` to its end.
ChildResult RunServerCommand(const std::vector<std::string>& args,
                             const std::filesystem::path& errFile);

}  // namespace fav::server::testing
