#include "platform_core/driven/browser_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace fav {

bool HandBrowserToKeeper(UniqueFd browserEnd, const std::filesystem::path& profile) {
    if (!browserEnd || profile.empty())
        return false;
    // The client read it without blocking; `cat` must block, or it would
    // end at once and the browser with it.
    const int flags = ::fcntl(browserEnd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(browserEnd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    // The socket becomes the keeper's standard input; `cat` drains it until
    // the browser closes its end, so the browser never blocks on a full
    // socket. The folder is passed as an argument, never as script text.
    const std::string script = "cat >/dev/null; rm -rf -- \"$0\"";
    std::vector<std::string> args = {"/bin/sh", "-c", script, profile.string()};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_adddup2(&actions, browserEnd.Get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A session of its own: the end of the client's terminal or process
    // group does not reach it. Every other descriptor of ours is
    // close-on-exec.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);

    pid_t keeper = -1;
    const int result = posix_spawn(&keeper, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copy closes with browserEnd; the keeper holds its own. The
    // keeper is not waited for: it outlives us, and init reaps it.
    return result == 0;
}

}  // namespace fav
