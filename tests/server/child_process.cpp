/*
 * Runs the server executable as a child process, with its standard output going into a pipe and
 * its standard error going into a file. ReadLine and ReadPort take that output line by line
 * through buffer_, and any partial line they leave stays there for the next call. Ended polls the
 * child without blocking and stores its status the first time it is reaped. Wait calls Ended every
 * 5 ms until its deadline, then drains the rest of the pipe into the same buffer and reads back
 * the error file. The destructor kills and reaps any child not yet reaped, then closes the pipe.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fav::server::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& args, std::filesystem::path errFile)
    : errFile_(std::move(errFile)) {
    // O_CLOEXEC keeps both pipe ends out of the child; dup2 clears that flag on the copy it makes,
    // so the child's only write end is its standard output.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the executable path and the caller's args follow. argv points into `all`, so
    // `all` must outlive posix_spawn.
    std::vector<std::string> all{FAVORITE_SERVER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, FAVORITE_SERVER_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reads see end-of-file once the child's copies close;
    // otherwise the drain loop in Wait would block forever.
    close(fds[1]);
    out_ = fds[0];
    // out_ is already set, so the destructor closes it; zeroing pid_ keeps the destructor from
    // signalling or waiting on a child that never started.
    if (rc != 0) {
        pid_ = 0;
        throw std::runtime_error("cannot start " FAVORITE_SERVER_EXE);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
}

// A complete buffered line is returned first, without waiting. Otherwise it polls for the time
// left and appends up to 256 bytes per read. Timeout, end-of-file and error all return "", the
// same as an empty line.
std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::size_t lf = buffer_.find('\n');
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(0, lf);
            buffer_.erase(0, lf + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd pfd{out_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char chunk[256];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ChildProcess::ReadPort(const std::string& prefix) {
    const std::string line = ReadLine();
    if (line.rfind(prefix, 0) != 0)
        return 0;
    const std::size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(line.substr(colon + 1));
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0 && !reaped_)
        kill(pid_, signal);
}

bool ChildProcess::Ended() {
    if (reaped_)
        return true;
    // With WNOHANG, waitpid returns 0 while the child still runs; once it returns the pid, the
    // child is reaped and status_ holds its status.
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return reaped_;
}

ChildResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Ended()) {
        if (std::chrono::steady_clock::now() > deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exited = true;
    // A killed child maps to 128 plus the signal number, so SIGKILL (9) gives 137.
    result.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    // These are blocking reads that stop at end-of-file; output a caller never read through
    // ReadLine is still returned in result.out.
    while (true) {
        char chunk[256];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            break;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    result.out = buffer_;
    std::ifstream in(errFile_);
    std::stringstream err;
    err << in.rdbuf();
    result.err = err.str();
    return result;
}

// If the child has not ended within Wait's default 60 s, the result reports exited false and the
// destructor kills the child.
ChildResult RunServerCommand(const std::vector<std::string>& args,
                             const std::filesystem::path& errFile) {
    ChildProcess child(args, errFile);
    return child.Wait();
}

}  // namespace fav::server::testing
