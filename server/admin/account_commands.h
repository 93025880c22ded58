#pragma once

#include <string>

namespace fav::server {

// The operator's commands on the accounts of a database, run beside a
// server or without one: each opens the database as the server does
// (SQLite: WAL, a busy wait for the server's writes; PostgreSQL: one more
// client) and changes it in the store's own transactions, so a running
// server sees every change at its next look-up. Sessions ended here are told
// to the server processes on PostgreSQL, which otherwise would keep taking
// a session they checked a moment ago for live. Each returns the exit status.
// `name` is the command's name, argv[1]; `defaultDb` the database when no
// --db is given (the server's default).
int ListAccounts(const std::string& name, int argc, const char* const* argv,
                 const std::string& defaultDb);
int Summary(const std::string& name, int argc, const char* const* argv,
            const std::string& defaultDb);
int ResetPassword(const std::string& name, int argc, const char* const* argv,
                  const std::string& defaultDb);
int DisableAccount(const std::string& name, int argc, const char* const* argv,
                   const std::string& defaultDb);
int EnableAccount(const std::string& name, int argc, const char* const* argv,
                  const std::string& defaultDb);
int EndSessions(const std::string& name, int argc, const char* const* argv,
                const std::string& defaultDb);
int DeleteAccount(const std::string& name, int argc, const char* const* argv,
                  const std::string& defaultDb);

inline constexpr const char* kAccountsUsage = "accounts [--db PATH|URI]";
inline constexpr const char* kSummaryUsage = "summary [--db PATH|URI]";
inline constexpr const char* kResetPasswordUsage = "reset-password ID [--db PATH|URI]";
inline constexpr const char* kDisableUsage = "disable ID [--db PATH|URI]";
inline constexpr const char* kEnableUsage = "enable ID [--db PATH|URI]";
inline constexpr const char* kEndSessionsUsage = "end-sessions ID [--db PATH|URI]";
inline constexpr const char* kDeleteAccountUsage = "delete-account ID --yes [--db PATH|URI]";

// A password for the user to log in with once and change: letters and
// digits that cannot be mistaken for one another, both kinds in it.
std::string TemporaryPassword();

}  // namespace fav::server
