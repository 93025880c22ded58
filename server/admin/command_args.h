#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fav::server {

// An operator command's arguments after its name: --name VALUE or
// --name=VALUE (each at most once), flags without a value, and the words
// that are no option.
struct CommandArgs {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    std::string error;  // "" when they parsed

    std::optional<std::string> Get(const std::string& name) const;
    bool Has(const std::string& name) const { return values.count(name) != 0; }
};

// argv[0] is the program, argv[1] the command.
CommandArgs ParseCommandArgs(int argc, const char* const* argv,
                             const std::vector<std::string>& valued,
                             const std::vector<std::string>& flags = {});

// Tells a bad command line on standard error with the usage; returns 2.
int CommandUsage(const std::string& command, const std::string& error, const char* usage);
// Tells a failure on standard error; returns 1.
int CommandFailed(const std::string& command, const std::string& error);

}  // namespace fav::server
