#include "server/admin/admin_commands.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/app/server_options.h"
#include "server/storage/db_error.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server/storage/sqlite/database_file_lock.h"
#include "server/storage/sqlite/sqlite_backup.h"

namespace fav::server {
namespace {

// A command's options: --name VALUE or --name=VALUE, each at most once.
struct Arguments {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    std::string error;

    std::optional<std::string> Get(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

Arguments Parse(int argc, const char* const* argv, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags = {}) {
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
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
        if (!isFlag && std::find(valued.begin(), valued.end(), arg) == valued.end()) {
            args.error = "unknown option " + arg;
            return args;
        }
        if (args.values.count(arg) != 0) {
            args.error = arg + " is given twice";
            return args;
        }
        if (isFlag) {
            if (hasValue) {
                args.error = arg + " takes no value";
                return args;
            }
            args.values[arg] = "";
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                args.error = arg + " needs a value";
                return args;
            }
            value = argv[++i];
        }
        if (value.empty()) {
            args.error = arg + " needs a value";
            return args;
        }
        args.values[arg] = value;
    }
    return args;
}

std::string UtcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

struct Command {
    const char* name;
    const char* usage;
    std::function<int(const std::string& name, int argc, const char* const* argv)> run;
};

int Usage(const std::string& command, const std::string& error, const char* usage) {
    std::cerr << "favorite-server " << command << ": " << error << "\n"
              << "Usage: favorite-server " << usage << "\n";
    return 2;
}

int Failed(const std::string& command, const std::string& error) {
    std::cerr << "favorite-server " << command << ": " << error << "\n";
    return 1;
}

constexpr const char* kBackupUsage = "backup [--db PATH] --to FILE";
constexpr const char* kRestoreUsage = "restore --from FILE [--db PATH]";

int Backup(const std::string& command, int argc, const char* const* argv) {
    const Arguments args = Parse(argc, argv, {"--db", "--to"});
    if (!args.error.empty() || !args.positional.empty())
        return Usage(command,
                     args.error.empty() ? "unexpected " + args.positional.front() : args.error,
                     kBackupUsage);
    const std::optional<std::string> to = args.Get("--to");
    if (!to)
        return Usage(command, "--to FILE is missing", kBackupUsage);
    const std::string db = args.Get("--db").value_or(DefaultDbPath().string());
    if (IsPostgresUri(db)) {
        return Failed(command,
                      "a PostgreSQL database is backed up with pg_dump (see server/README.md, "
                      "\"Backup and restore\")");
    }
    try {
        const CopiedDatabase copy = BackupSqlite(db, *to);
        std::cout << "backed up " << db << " to " << *to << ": " << copy.users << " user(s), "
                  << copy.items << " item(s), " << copy.bytes << " bytes\n";
        return 0;
    } catch (const std::exception& e) {
        return Failed(command, e.what());
    }
}

int Restore(const std::string& command, int argc, const char* const* argv) {
    const Arguments args = Parse(argc, argv, {"--db", "--from"});
    if (!args.error.empty() || !args.positional.empty())
        return Usage(command,
                     args.error.empty() ? "unexpected " + args.positional.front() : args.error,
                     kRestoreUsage);
    const std::optional<std::string> from = args.Get("--from");
    if (!from)
        return Usage(command, "--from FILE is missing", kRestoreUsage);
    const std::string db = args.Get("--db").value_or(DefaultDbPath().string());
    if (IsPostgresUri(db)) {
        return Failed(command,
                      "a PostgreSQL database is restored with pg_restore (see server/README.md, "
                      "\"Backup and restore\")");
    }
    std::error_code ec;
    if (std::filesystem::equivalent(*from, db, ec))
        return Failed(command, "--from and --db name the same file");
    try {
        if (std::filesystem::path(db).has_parent_path())
            std::filesystem::create_directories(std::filesystem::path(db).parent_path());
        // Held to the end: no server starts on the database meanwhile, and
        // none may be serving it now (its cached lists and counts would
        // no longer match the file).
        DatabaseFileLock lock(db);
        const std::string keptAs = db + ".before-restore-" + UtcStamp();
        const CopiedDatabase copy = RestoreSqlite(*from, db, keptAs);
        std::cout << "restored " << *from << " into " << db << ": " << copy.users << " user(s), "
                  << copy.items << " item(s)";
        if (std::filesystem::exists(keptAs, ec))
            std::cout << "; the former database is kept as " << keptAs;
        std::cout << "\n";
        return 0;
    } catch (const std::exception& e) {
        return Failed(command, e.what());
    }
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"backup", kBackupUsage, Backup},
        {"restore", kRestoreUsage, Restore},
    };
    return commands;
}

}  // namespace

bool IsAdminCommand(std::string_view word) {
    for (const Command& command : Commands()) {
        if (word == command.name)
            return true;
    }
    return false;
}

int RunAdminCommand(int argc, const char* const* argv) {
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    for (const Command& command : Commands()) {
        if (name == command.name)
            return command.run(name, argc, argv);
    }
    std::cerr << "favorite-server: unknown command " << name << "\n";
    return 2;
}

}  // namespace fav::server
