/*
 * Dispatches operator commands by argv[1] through a fixed table of name, usage text and runner.
 * The account commands come from account_commands, while backup and restore of a SQLite file are
 * defined here. RunAdminCommand returns the runner's exit status, or 2 when there is no command
 * word or an unknown one. IsAdminCommand looks up the same table.
 */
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

#include "server/admin/account_commands.h"
#include "server/admin/command_args.h"
#include "server/storage/db_error.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server/storage/sqlite/database_file_lock.h"
#include "server/storage/sqlite/sqlite_backup.h"

namespace fav::server {
namespace {

// A compact UTC stamp, YYYYMMDDTHHMMSSZ, that sorts by time and names the kept copy of a replaced
// database.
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
    std::function<int(const std::string& name, int argc, const char* const* argv,
                      const std::string& defaultDb)>
        run;
};

constexpr const char* kBackupUsage = "backup [--db PATH] --to FILE";
constexpr const char* kRestoreUsage = "restore --from FILE [--db PATH]";

int Backup(const std::string& command, int argc, const char* const* argv,
           const std::string& defaultDb) {
    // --db and --to take values, and any positional word is an error.
    const CommandArgs args = ParseCommandArgs(argc, argv, {"--db", "--to"});
    if (!args.error.empty() || !args.positional.empty())
        return CommandUsage(
            command, args.error.empty() ? "unexpected " + args.positional.front() : args.error,
            kBackupUsage);
    const std::optional<std::string> to = args.Get("--to");
    if (!to)
        return CommandUsage(command, "--to FILE is missing", kBackupUsage);
    const std::string db = args.Get("--db").value_or(defaultDb);
    // Only SQLite files are copied here; a PostgreSQL URI is refused and pointed to pg_dump.
    if (IsPostgresUri(db)) {
        return CommandFailed(
            command,
            "a PostgreSQL database is backed up with pg_dump (see server/README.md, "
            "\"Backup and restore\")");
    }
    try {
        const CopiedDatabase copy = BackupSqlite(db, *to);
        std::cout << "backed up " << db << " to " << *to << ": " << copy.users << " user(s), "
                  << copy.items << " item(s), " << copy.bytes << " bytes\n";
        return 0;
    } catch (const std::exception& e) {
        return CommandFailed(command, e.what());
    }
}

int Restore(const std::string& command, int argc, const char* const* argv,
            const std::string& defaultDb) {
    // Same parsing as Backup, with --from in place of --to.
    const CommandArgs args = ParseCommandArgs(argc, argv, {"--db", "--from"});
    if (!args.error.empty() || !args.positional.empty())
        return CommandUsage(
            command, args.error.empty() ? "unexpected " + args.positional.front() : args.error,
            kRestoreUsage);
    const std::optional<std::string> from = args.Get("--from");
    if (!from)
        return CommandUsage(command, "--from FILE is missing", kRestoreUsage);
    const std::string db = args.Get("--db").value_or(defaultDb);
    if (IsPostgresUri(db)) {
        return CommandFailed(
            command,
            "a PostgreSQL database is restored with pg_restore (see server/README.md, "
            "\"Backup and restore\")");
    }
    std::error_code ec;
    // With ec, a missing --db file makes equivalent report false instead of throwing, so a restore
    // into a new path goes ahead.
    if (std::filesystem::equivalent(*from, db, ec))
        return CommandFailed(command, "--from and --db name the same file");
    try {
        // The parent directory is created first, so that a restore into a new path does not fail
        // for want of it.
        if (std::filesystem::path(db).has_parent_path())
            std::filesystem::create_directories(std::filesystem::path(db).parent_path());
        // Held to the end: no server starts on the database meanwhile, and
        // none may be serving it now (its cached lists and counts would
        // no longer match the file).
        DatabaseFileLock lock(db);
        // The database being replaced is kept beside it under a time-stamped name, and the message
        // below names it only when that file exists afterward.
        const std::string keptAs = db + ".before-restore-" + UtcStamp();
        const CopiedDatabase copy = RestoreSqlite(*from, db, keptAs);
        std::cout << "restored " << *from << " into " << db << ": " << copy.users << " user(s), "
                  << copy.items << " item(s)";
        if (std::filesystem::exists(keptAs, ec))
            std::cout << "; the former database is kept as " << keptAs;
        std::cout << "\n";
        return 0;
    } catch (const std::exception& e) {
        return CommandFailed(command, e.what());
    }
}

const std::vector<Command>& Commands() {
    // The first entry whose name matches runs, so each name must appear once.
    static const std::vector<Command> commands = {
        {"backup", kBackupUsage, Backup},
        {"restore", kRestoreUsage, Restore},
        {"accounts", kAccountsUsage, ListAccounts},
        {"summary", kSummaryUsage, Summary},
        {"reset-password", kResetPasswordUsage, ResetPassword},
        {"disable", kDisableUsage, DisableAccount},
        {"enable", kEnableUsage, EnableAccount},
        {"end-sessions", kEndSessionsUsage, EndSessions},
        {"delete-account", kDeleteAccountUsage, DeleteAccount},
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

int RunAdminCommand(int argc, const char* const* argv, const std::string& defaultDb) {
    // With no command word, 2 is returned, the same status as an unknown command.
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    for (const Command& command : Commands()) {
        if (name == command.name)
            return command.run(name, argc, argv, defaultDb);
    }
    std::cerr << "favorite-server: unknown command " << name << "\n";
    return 2;
}

}  // namespace fav::server
