/*
 * Parses an operator command's options after its name into CommandArgs. It also prints the two
 * kinds of failure, with the exit statuses 2 and 1 that RunAdminCommand promises. Parsing stops at
 * the first bad option and leaves its message in error, along with whatever was collected before
 * it.
 */
#include "server/admin/command_args.h"

#include <algorithm>
#include <iostream>

namespace fav::server {

std::optional<std::string> CommandArgs::Get(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

CommandArgs ParseCommandArgs(int argc, const char* const* argv,
                             const std::vector<std::string>& valued,
                             const std::vector<std::string>& flags) {
    CommandArgs args;
    // error is the only sign of failure; values parsed before the bad option stay in args.
    const auto fail = [&](std::string error) {
        args.error = std::move(error);
        return args;
    };
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Anything not starting with two dashes, a lone "-x" included, is a positional word.
        if (!arg.starts_with("--")) {
            args.positional.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            hasValue = true;
        }
        const bool isFlag = std::find(flags.begin(), flags.end(), arg) != flags.end();
        if (!isFlag && std::find(valued.begin(), valued.end(), arg) == valued.end())
            return fail("unknown option " + arg);
        // Flags are stored too, so a repeated flag is caught just like a repeated valued option.
        if (args.Has(arg))
            return fail(arg + " is given twice");
        if (isFlag) {
            if (hasValue)
                return fail(arg + " takes no value");
            // A flag maps to "". A valued option can never hold "" because it is rejected below,
            // so "" in values marks a flag.
            args.values[arg] = "";
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc)
                return fail(arg + " needs a value");
            // The next word is taken as is, even one starting with --: "--to --yes" gives --to the
            // value "--yes".
            value = argv[++i];
        }
        if (value.empty())
            return fail(arg + " needs a value");
        args.values[arg] = value;
    }
    return args;
}

int CommandUsage(const std::string& command, const std::string& error, const char* usage) {
    std::cerr << "favorite-server " << command << ": " << error << "\n"
              << "Usage: favorite-server " << usage << "\n";
    return 2;
}

int CommandFailed(const std::string& command, const std::string& error) {
    std::cerr << "favorite-server " << command << ": " << error << "\n";
    return 1;
}

}  // namespace fav::server
