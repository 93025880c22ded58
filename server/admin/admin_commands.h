#pragma once

#include <string>
#include <string_view>

namespace fav::server {

// True when the first argument names an operator's command ("backup",
// "restore", …) rather than an option of the server.
bool IsAdminCommand(std::string_view word);

// Runs `favorite-server COMMAND [OPTIONS]`: argv[1] is the command. Writes
// its result on standard output and any failure on standard error; returns
// the exit status (0 done, 1 failed, 2 a bad command line). `defaultDb` is
// the database when no --db is given.
int RunAdminCommand(int argc, const char* const* argv, const std::string& defaultDb);

}  // namespace fav::server
