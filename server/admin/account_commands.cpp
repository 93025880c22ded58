/*
 * Operator commands on accounts. Each runs through WithDatabase, which parses --db and the id and
 * checks that the target is a PostgreSQL URI or an existing file. It then opens a two-connection
 * backend whose session policy never expires sessions, and runs the command's lambda, turning any
 * exception into a failure status. Commands that cut off access change the store first, then end
 * the user's sessions through the backend's session store when there is one.
 */
#include "server/admin/account_commands.h"

#include <openssl/rand.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "server/accounts/password_hash.h"
#include "server/admin/command_args.h"
#include "server/storage/backend/store_backend.h"
#include "server/storage/postgresql/pg_connection.h"
#include "service/cipher.h"

namespace fav::server {
namespace {

// Never ends a session by itself: the command does not know the server's
// --session-idle and --session-lifetime, and a store purges what it takes
// for expired when it opens.
SessionPolicy CommandSessionPolicy() {
    SessionPolicy policy;
    policy.idle = std::chrono::hours(24 * 365 * 100);
    policy.lifetime = policy.idle;
    // With 0, every session check asks the database, so nothing this process remembers stands in
    // for the stored state.
    policy.recheckAfter = std::chrono::milliseconds(0);
    return policy;
}

StoreBackend OpenForCommand(const std::string& db) {
    // Two connections at most; the server's limits and throttles play no
    // part in what the operator does.
    return OpenStoreBackend(db, 2, LoginThrottle::Policy{}, {}, {}, ItemLimits{},
                            CommandSessionPolicy());
}

// Runs `work` on the database the command line names, for commands that
// take only --db and, when `wantsId`, one id.
int WithDatabase(
    const std::string& name, int argc, const char* const* argv, const std::string& defaultDb,
    const char* usage, bool wantsId, const std::vector<std::string>& flags,
    const std::function<int(StoreBackend&, const std::string& id, const CommandArgs& args)>& work) {
    // "--db" is the option that takes a value; `flags` are the extra words a command accepts, such
    // as --yes for delete-account.
    const CommandArgs args = ParseCommandArgs(argc, argv, {"--db"}, flags);
    if (!args.error.empty())
        return CommandUsage(name, args.error, usage);
    // An id command needs exactly one positional word. None gives "the id is missing", and two or
    // more give "one id only".
    if (wantsId && args.positional.size() != 1)
        return CommandUsage(name, args.positional.empty() ? "the id is missing" : "one id only",
                            usage);
    if (!wantsId && !args.positional.empty())
        return CommandUsage(name, "unexpected " + args.positional.front(), usage);
    const std::string db = args.Get("--db").value_or(defaultDb);
    std::error_code ec;
    // A URI goes on untested, but a path must already be a regular file, so a mistyped path is
    // reported before any store is opened. The error_code keeps the check from throwing.
    if (!IsPostgresUri(db) && !std::filesystem::is_regular_file(db, ec))
        return CommandFailed(name, "there is no database at " + db);
    try {
        StoreBackend backend = OpenForCommand(db);
        // The id is empty for commands that take none.
        return work(backend, wantsId ? args.positional.front() : std::string(), args);
    } catch (const std::exception& e) {
        return CommandFailed(name, e.what());
    }
}

int NoSuchId(const std::string& name, const std::string& id) {
    return CommandFailed(name, "no account has the id \"" + id + "\"");
}

// A backend without a session store has no sessions to end, so 0 is counted.
std::size_t EndAll(StoreBackend& backend, const std::string& id) {
    return backend.sessions ? backend.sessions->EndSessionsOf(id) : 0;
}

}  // namespace

// Draws 12 random bytes and maps each to one of 56 signs. It draws again until one try gives 12
// signs with at least one letter and one digit.
std::string TemporaryPassword() {
    static constexpr std::string_view kLetters = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr std::string_view kDigits = "23456789";
    constexpr std::size_t kLength = 12;
    for (;;) {
        unsigned char random[kLength];
        if (RAND_bytes(random, sizeof random) != 1)
            throw std::runtime_error("the system's random source failed");
        std::string password;
        bool letter = false;
        bool digit = false;
        for (const unsigned char byte : random) {
            // 56 signs: a byte below 224 picks one without bias, and a
            // password that drew a byte above is drawn again.
            constexpr std::size_t kSigns = kLetters.size() + kDigits.size();
            // 256 / 56 × 56 = 224. Bytes 224–255 would favor the first 32 signs, so such a byte
            // ends this try early and the size check below rejects it.
            if (byte >= 256 / kSigns * kSigns)
                break;
            const std::size_t pick = byte % kSigns;
            const bool isLetter = pick < kLetters.size();
            // Byte 130 gives 130 % 56 = 18, the letter 'u'. Byte 50 gives 50, past the 48 letters,
            // so it takes digit index 2, which is '4'.
            password += isLetter ? kLetters[pick] : kDigits[pick - kLetters.size()];
            letter = letter || isLetter;
            digit = digit || !isLetter;
        }
        // A try cut short by a high byte is shorter than 12 and is drawn again, and so is one of
        // letters only or digits only.
        if (password.size() == kLength && letter && digit)
            return password;
    }
}

int ListAccounts(const std::string& name, int argc, const char* const* argv,
                 const std::string& defaultDb) {
    return WithDatabase(
        name, argc, argv, defaultDb, kAccountsUsage, false, {},
        [](StoreBackend& backend, const std::string&, const CommandArgs&) {
            std::cout << "id\tcreated\tlast_login\tstate\tcategories\tfolders\t"
                         "sites\tbytes\tsessions\n";
            for (const AccountRow& row : backend.store->Accounts()) {
                // Sessions are counted per account through SessionsOf with no current token, so
                // none is marked.
                const std::size_t sessions =
                    backend.sessions ? backend.sessions->SessionsOf(row.id, {}).size() : 0;
                // An empty last login prints as "-", keeping the tab-separated columns aligned for
                // scripts.
                std::cout << row.id << '\t' << row.created << '\t'
                          << (row.lastLogin.empty() ? "-" : row.lastLogin) << '\t'
                          << (row.disabled ? "disabled" : "active") << '\t' << row.categories
                          << '\t' << row.folders << '\t' << row.sites << '\t' << row.bytes << '\t'
                          << sessions << '\n';
            }
            return 0;
        });
}

int Summary(const std::string& name, int argc, const char* const* argv,
            const std::string& defaultDb) {
    return WithDatabase(name, argc, argv, defaultDb, kSummaryUsage, false, {},
                        [](StoreBackend& backend, const std::string&, const CommandArgs&) {
                            // The backend's name comes from Figures, and every count from Summary.
                            const DatabaseSummary s = backend.store->Summary();
                            const StoreFigures figures = backend.store->Figures();
                            std::cout << "backend: " << figures.backend << '\n'
                                      << "accounts: " << s.accounts << '\n'
                                      << "disabled: " << s.disabled << '\n'
                                      << "categories: " << s.categories << '\n'
                                      << "folders: " << s.folders << '\n'
                                      << "sites: " << s.sites << '\n'
                                      << "list bytes: " << s.bytes << '\n'
                                      << "database bytes: " << s.databaseBytes << '\n'
                                      << "last login: " << (s.lastLogin.empty() ? "-" : s.lastLogin)
                                      << '\n';
                            return 0;
                        });
}

int ResetPassword(const std::string& name, int argc, const char* const* argv,
                  const std::string& defaultDb) {
    return WithDatabase(
        name, argc, argv, defaultDb, kResetPasswordUsage, true, {},
        [&](StoreBackend& backend, const std::string& id, const CommandArgs&) {
            // The plain password goes only to stdout below; the store receives just the derived
            // record.
            const std::string password = TemporaryPassword();
            // What the client sends for a password: its cipher text under the
            // key the id gives; the store keeps the slow hash of that.
            const PasswordRecord record = HashPassword(
                EncryptWithKey(DeriveSessionKey(id), password), kDefaultPasswordIterations);
            // Only NoUser is reported as an unknown id.
            if (backend.store->SetPassword(id, record).code == StoreCode::NoUser)
                return NoSuchId(name, id);
            // Sessions are ended only after the store has taken the new password, so a session
            // begun with the old password does not stay open.
            const std::size_t ended = EndAll(backend, id);
            // The password alone goes to stdout, where a script can capture it; the explanation
            // goes to stderr.
            std::cout << password << '\n';
            std::cerr << "favorite-server " << name << ": the password of \"" << id
                      << "\" is replaced by the one above and " << ended
                      << " session(s) ended; give it to the user once, to log in with and "
                         "change in the settings\n";
            return 0;
        });
}

namespace {

int SetDisabledCommand(const std::string& name, int argc, const char* const* argv,
                       const std::string& defaultDb, const char* usage, bool disabled) {
    return WithDatabase(name, argc, argv, defaultDb, usage, true, {},
                        [&](StoreBackend& backend, const std::string& id, const CommandArgs&) {
                            // The same path serves enable and disable; `disabled` decides which
                            // flag is written.
                            if (backend.store->SetDisabled(id, disabled).code == StoreCode::NoUser)
                                return NoSuchId(name, id);
                            // Enabling leaves sessions alone; only disabling ends them.
                            if (!disabled) {
                                std::cout << "enabled \"" << id << "\"\n";
                                return 0;
                            }
                            const std::size_t ended = EndAll(backend, id);
                            std::cout << "disabled \"" << id << "\"; " << ended
                                      << " session(s) ended\n";
                            return 0;
                        });
}

}  // namespace

int DisableAccount(const std::string& name, int argc, const char* const* argv,
                   const std::string& defaultDb) {
    return SetDisabledCommand(name, argc, argv, defaultDb, kDisableUsage, true);
}

int EnableAccount(const std::string& name, int argc, const char* const* argv,
                  const std::string& defaultDb) {
    return SetDisabledCommand(name, argc, argv, defaultDb, kEnableUsage, false);
}

int EndSessions(const std::string& name, int argc, const char* const* argv,
                const std::string& defaultDb) {
    return WithDatabase(name, argc, argv, defaultDb, kEndSessionsUsage, true, {},
                        [&](StoreBackend& backend, const std::string& id, const CommandArgs&) {
                            // PasswordOf serves as an existence check, so an unknown id is
                            // reported as such rather than as zero sessions ended.
                            if (!backend.store->PasswordOf(id))
                                return NoSuchId(name, id);
                            const std::size_t ended = EndAll(backend, id);
                            std::cout << ended << " session(s) of \"" << id << "\" ended\n";
                            return 0;
                        });
}

int DeleteAccount(const std::string& name, int argc, const char* const* argv,
                  const std::string& defaultDb) {
    return WithDatabase(name, argc, argv, defaultDb, kDeleteAccountUsage, true, {"--yes"},
                        [&](StoreBackend& backend, const std::string& id, const CommandArgs& args) {
                            // Without --yes nothing is changed and the usage status is returned,
                            // with the message naming the actual id.
                            if (!args.Has("--yes")) {
                                return CommandUsage(
                                    name,
                                    "this removes \"" + id +
                                        "\" with every category, folder and site of it for "
                                        "good; say so with --yes",
                                    kDeleteAccountUsage);
                            }
                            if (backend.store->DeleteUser(id).code == StoreCode::NoUser)
                                return NoSuchId(name, id);
                            // The store removed the sessions with the account; on PostgreSQL
                            // the other processes also hear that the sessions ended.
                            EndAll(backend, id);
                            std::cout << "deleted \"" << id << "\"\n";
                            return 0;
                        });
}

}  // namespace fav::server
