/*
 * Works out the server's defaults and turns its command line into ServerOptions. DefaultOptions
 * fills the starting values from the default database path, the data folder and the processor
 * count. ParseCommandLine starts from those, applies each option in turn, and checks the options
 * that depend on each other only once all are read. UsageText calls DefaultOptions too, so the
 * defaults it prints are the ones a run without options gets. The parsing helpers return false on
 * a bad value and leave their output untouched.
 */
#include "server/app/server_options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "favorite_version.h"
#include "server/request/client_address.h"
#include "server/storage/postgresql/pg_connection.h"
#include "system/xdg_folders.h"

namespace fav::server {

// Lies below the XDG data folder; when that folder is ~/.local/share, this is
// ~/.local/share/favorite-server/favorite.db.
std::filesystem::path DefaultDbPath() {
    return XdgBaseFolder(XdgBase::Data) / "favorite-server" / "favorite.db";
}

std::filesystem::path DefaultDataDir() {
    // An installed server finds the data folder its install put below the
    // same prefix; a server run from its build uses the source tree's.
    // Which one is told by where the program lies, not by which folder
    // exists: an installed server whose data folder is missing must name
    // that folder in its help and its errors, never a build tree that may
    // be gone or belong to someone else.
    std::error_code ec;
    // /proc/self/exe links to the running program. When it cannot be read, the compile-time
    // default folder is used.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return FAVORITE_SERVER_DEFAULT_DATA_DIR;
    // The folder an install puts beside the program, reached from the program's folder by the
    // relative path fixed at build time, with .. steps folded away.
    const std::filesystem::path installed =
        (program.parent_path() / FAVORITE_SERVER_BIN_TO_DATA_DIR).lexically_normal();
    const std::filesystem::path buildTree =
        std::filesystem::path(FAVORITE_SERVER_BUILD_DIR).lexically_normal();
    // A component-wise prefix test. With the build tree /src/build and the program
    // /src/build/server/favorite-server, every tree component matches, so treeEnd reaches the end.
    // A program at /src/build2/favorite-server stops at "build2" against "build" and counts as
    // installed.
    const auto [treeEnd, programAt] =
        std::mismatch(buildTree.begin(), buildTree.end(), program.begin(), program.end());
    const bool inBuildTree = treeEnd == buildTree.end();
    // An is_directory error counts as a missing folder. Only a program inside the build tree with
    // no installed folder beside it falls back to the source tree's folder.
    return inBuildTree && !std::filesystem::is_directory(installed, ec)
               ? std::filesystem::path(FAVORITE_SERVER_DEFAULT_DATA_DIR)
               : installed;
}

ServerOptions DefaultOptions() {
    // Fields not set below keep their in-class defaults. hardware_concurrency may report 0, and 1
    // processor also halves to 0, so max lifts both cases to 1; 8 processors give 4.
    ServerOptions options;
    // Half the processors hash passwords at most, so the other half always
    // serves the reads and changes.
    options.passwordChecks = std::max<std::size_t>(1, std::thread::hardware_concurrency() / 2);
    options.db = DefaultDbPath();
    options.data = DefaultDataDir();
    return options;
}

bool ParseListen(std::string_view text, std::string& host, int& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view hostPart = text.substr(0, colon);
    const std::string_view portPart = text.substr(colon + 1);
    // hostPart is not empty here because colon > 0. Brackets need something inside: "[]" has size
    // 2 and fails.
    if (hostPart.front() == '[') {
        if (hostPart.size() < 3 || hostPart.back() != ']')
            return false;
        hostPart = hostPart.substr(1, hostPart.size() - 2);
    } else if (hostPart.find(':') != std::string_view::npos) {
        return false;  // an IPv6 address needs brackets
    }
    // A port has at most five characters, leading zeros included, so "000080" fails while "00080"
    // is 80.
    if (portPart.empty() || portPart.size() > 5)
        return false;
    int value = 0;
    const auto [end, ec] =
        std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
    // from_chars must consume every character, so "80x" fails. "+80" is not read at all, and "-1"
    // reads as -1, which the range test rejects.
    if (ec != std::errc() || end != portPart.data() + portPart.size() || value < 0 ||
        value > 65535) {
        return false;
    }
    // host and port change only on success; a failed parse leaves the values set earlier.
    host = hostPart;
    port = value;
    return true;
}

namespace {

// Reads the whole text as an unsigned decimal within [low, high]. For 1..1024, "12" passes while
// "12k", "-1", "" and "0" fail. out is written only on success.
bool ParseCount(const std::string& text, std::size_t low, std::size_t high, std::size_t& out) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Seconds, with a fraction when wanted ("0.5"), from a millisecond to an hour.
bool ParseSeconds(const std::string& text, std::chrono::milliseconds& out) {
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // !(seconds >= 0.001) also rejects NaN, which fails every comparison. from_chars accepts forms
    // such as "1e2" as well, and an infinity fails the 3600 bound.
    if (ec != std::errc() || end != text.data() + text.size() || !(seconds >= 0.001) ||
        seconds > 3600) {
        return false;
    }
    // Rounded to the nearest millisecond: "1.25" gives 1250.5, which is cut to 1250; "3600" gives
    // 3600000.
    out = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
    return true;
}

// Turns milliseconds back into seconds text for the help: whole seconds, then the millisecond part
// with trailing zeros cut. 1500 ms gives "1.5". 2050 gives "2.05", because 1000 + 50 = 1050 keeps
// the leading zero as "050" before trimming to "05". 30000 gives "30".
std::string SecondsText(std::chrono::milliseconds value) {
    const auto ms = value.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        // The loop ends, because a nonzero remainder leaves at least one nonzero digit.
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

}  // namespace

// Each default comes from DefaultOptions, so a changed default shows here without editing the
// text. The --data default printed is the folder DefaultDataDir picks for this program's location.
std::string UsageText() {
    const ServerOptions d = DefaultOptions();
    return "Usage: favorite-server [--listen HOST:PORT] [--db PATH|URI] [--db-replica URI]\n"
           "                      [--data DIR] [--threads N]\n"
           "                      [--request-timeout S] [--idle-timeout S] [--write-timeout S]\n"
           "                      [--watch-hold S]\n"
           "                      [--max-connections N] [--max-queued N]\n"
           "                      [--answer-memory MIB] [--render-memory MIB]\n"
           "                      [--password-checks N]\n"
           "                      [--registration-burst N]\n"
           "                      [--trusted-proxy ADDR]... [--max-items-per-category N]\n"
           "                      [--max-items-per-user N] [--max-list-mib N] [--max-user-mib N]\n"
           "                      [--send-buffer KIB] [--sessions on|off]\n"
           "                      [--session-idle MINUTES] [--session-lifetime HOURS]\n"
           "                      [--sessions-per-user N] [--admin-listen [HOST:]PORT]\n"
           "\n"
           "The reference service of the favourites client (즐겨찾기).\n"
           "\n"
           "  --listen HOST:PORT  address to serve on; port 0 picks a free port\n"
           "                      (default " +
           d.host + ":" + std::to_string(d.port) +
           ")\n"
           "  --db PATH           SQLite database, created when missing; or a\n"
           "                      postgresql://USER@HOST:PORT/DATABASE URI (PostgreSQL,\n"
           "                      shared by several servers)\n"
           "                      (default " +
           d.db.string() +
           ")\n"
           "  --db-replica URI    a streaming replica of that PostgreSQL database that\n"
           "                      serves list reads once it has caught up (default none)\n"
           "  --data DIR          folder with version.dat, banner.vkp and the pattern lists\n"
           "                      id_patterns.txt, pwd_patterns.txt, login_patterns.txt\n"
           "                      (default " +
           d.data.string() +
           ")\n"
           "  --threads N         threads that run requests (default " +
           std::to_string(d.threads) +
           ")\n"
           "  --request-timeout S a request must arrive whole within S seconds of its first\n"
           "                      byte, else it is answered 408 (default " +
           SecondsText(d.requestTimeout) +
           ")\n"
           "  --idle-timeout S    a connection silent this long is closed (default " +
           SecondsText(d.idleTimeout) +
           ")\n"
           "  --watch-hold S      a watch.vkp is held at most this long without a change\n"
           "                      (default " +
           SecondsText(d.watchHold) +
           "; below a proxy's read limit)\n"
           "  --write-timeout S   an answer the client stops reading for S seconds is\n"
           "                      dropped with its connection (default " +
           SecondsText(d.writeTimeout) +
           ")\n"
           "  --max-connections N open connections at most (default " +
           std::to_string(d.maxConnections) +
           ")\n"
           "  --max-queued N      requests waiting for a thread at most; more are answered\n"
           "                      503 at once (default " +
           std::to_string(d.maxQueued) +
           ")\n"
           "  --answer-memory MIB answers not yet taken by their clients, all together; past\n"
           "                      it the stalest are dropped (default " +
           std::to_string(d.answerMemoryMiB) +
           ")\n"
           "  --render-memory MIB lists being rendered from PostgreSQL, all together; a\n"
           "                      render that does not fit waits (default " +
           std::to_string(d.renderMemoryMiB) +
           ")\n"
           "  --password-checks N password checks (login, registration) at once; a few\n"
           "                      more wait, the rest are answered ERROR (default " +
           std::to_string(d.passwordChecks) +
           ")\n"
           "  --registration-burst N new ids one client address may register at once,\n"
           "                      then one every 6 s (default " +
           std::to_string(d.registrationBurst) +
           ")\n"
           "  --trusted-proxy ADDR a proxy (nginx) whose X-Forwarded-For or X-Real-IP names\n"
           "                      the client; may be given several times (default none)\n"
           "  --max-items-per-category N  folders and sites a category holds at most\n"
           "                      (default " +
           std::to_string(d.maxItemsPerCategory) +
           ")\n"
           "  --max-items-per-user N  folders and sites a user holds at most (default " +
           std::to_string(d.maxItemsPerUser) +
           ")\n"
           "  --sessions on|off   on: every script of an account needs the session a login\n"
           "                      starts (a cookie); off: anyone naming an id reads and\n"
           "                      changes that account, for a closed network only\n"
           "                      (default on)\n"
           "  --session-idle MINUTES  a session unused this long ends (default " +
           std::to_string(d.sessionIdleMinutes) +
           ")\n"
           "  --session-lifetime HOURS  a session ends this long after its login, however\n"
           "                      used (default " +
           std::to_string(d.sessionLifetimeHours) +
           ")\n"
           "  --sessions-per-user N  sessions one user keeps at most; a login beyond ends\n"
           "                      the oldest (default " +
           std::to_string(d.sessionsPerUser) +
           ")\n"
           "  --max-list-mib N    MiB a category's list may reach, below the client's 256\n"
           "                      (default " +
           std::to_string(d.maxListMiB) +
           ")\n"
           "  --max-user-mib N    MiB all of a user's lists may reach together (default " +
           std::to_string(d.maxUserMiB) +
           ")\n"
           "  --send-buffer KIB   the kernel's send buffer of each connection, 0 for its\n"
           "                      own sizing (default " +
           std::to_string(d.sendBufferKiB) +
           ")\n"
           "  --admin-listen [HOST:]PORT  the operator's address for /metrics, /healthz and\n"
           "                      /readyz, apart from --listen; a port alone means\n"
           "                      127.0.0.1 (default off)\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Prints \"listening on HOST:PORT\" on standard output once it serves, one line\n"
           "per request on standard error, and stops cleanly on SIGINT or SIGTERM.\n"
           "\n"
           "The operator's commands, beside a running server or without one (--db as\n"
           "above):\n"
           "  favorite-server accounts             every account: created, last login, state,\n"
           "                                       categories, folders, sites, bytes, sessions\n"
           "  favorite-server summary              the database in figures\n"
           "  favorite-server reset-password ID    a new password, printed once; ends sessions\n"
           "  favorite-server disable ID           no more logins; ends sessions\n"
           "  favorite-server enable ID\n"
           "  favorite-server end-sessions ID\n"
           "  favorite-server delete-account ID --yes\n"
           "  favorite-server backup --to FILE     a copy of a SQLite database, also while it\n"
           "                                       serves\n"
           "  favorite-server restore --from FILE  the copy put back; the server stopped\n";
}

// Reads argv[1] onward, left to right, over DefaultOptions. --help, -h or --version ends parsing
// at once and ignores what follows. The first bad option ends parsing with Error. A repeated
// option keeps its last value, except --trusted-proxy, which adds each address.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    result.options = DefaultOptions();
    const auto fail = [&](std::string message) {
        result.action = CommandLineAction::Error;
        result.error = std::move(message);
        return result;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only words starting with -- are split at the first '=', so "--db=a=b" gives the value
        // "a=b".
        if (arg.starts_with("--")) {
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.erase(eq);
                hasValue = true;
            }
        }
        // Help wins over anything after it; an error in an earlier option has already returned.
        if (arg == "--help" || arg == "-h") {
            result.action = CommandLineAction::Help;
            return result;
        }
        if (arg == "--version") {
            result.action = CommandLineAction::Version;
            return result;
        }
        // Every option that takes a value; a word not in this list, a plain word included, is an
        // unknown option. The last branch below relies on the four timeouts being the only names
        // left.
        static const std::vector<std::string> kValued = {"--listen",
                                                         "--db",
                                                         "--db-replica",
                                                         "--data",
                                                         "--threads",
                                                         "--request-timeout",
                                                         "--idle-timeout",
                                                         "--write-timeout",
                                                         "--watch-hold",
                                                         "--max-connections",
                                                         "--max-queued",
                                                         "--answer-memory",
                                                         "--render-memory",
                                                         "--password-checks",
                                                         "--registration-burst",
                                                         "--trusted-proxy",
                                                         "--max-items-per-category",
                                                         "--max-items-per-user",
                                                         "--sessions",
                                                         "--session-idle",
                                                         "--session-lifetime",
                                                         "--sessions-per-user",
                                                         "--max-list-mib",
                                                         "--max-user-mib",
                                                         "--send-buffer",
                                                         "--admin-listen"};
        if (std::find(kValued.begin(), kValued.end(), arg) == kValued.end())
            return fail("unknown option " + arg);
        // Without '=', the next word is the value whatever it looks like: "--db --threads" sets
        // the database to "--threads". An explicit "--db=" passes its empty value on to the
        // branch.
        if (!hasValue) {
            if (i + 1 >= argc)
                return fail(arg + " needs a value");
            value = argv[++i];
        }
        if (arg == "--listen") {
            if (!ParseListen(value, result.options.host, result.options.port)) {
                return fail("--listen wants HOST:PORT, not " + value);
            }
        } else if (arg == "--admin-listen") {
            // "off" also turns off an admin address given earlier.
            if (value == "off") {
                result.options.admin = false;
                continue;
            }
            std::size_t port = 0;
            const bool portAlone = ParseCount(value, 0, 65535, port);
            if (portAlone) {
                result.options.adminHost = "127.0.0.1";
                result.options.adminPort = static_cast<int>(port);
            } else if (!ParseListen(value, result.options.adminHost, result.options.adminPort)) {
                return fail("--admin-listen wants HOST:PORT, a port, or off, not " + value);
            }
            // Reached only with a valid address, and a later "off" can still undo it.
            result.options.admin = true;
        } else if (arg == "--db") {
            if (value.empty())
                return fail("--db needs a path");
            result.options.db = value;
        } else if (arg == "--db-replica") {
            // That --db is PostgreSQL as well is checked after the loop.
            if (!IsPostgresUri(value))
                return fail("--db-replica wants a postgresql:// URI");
            result.options.dbReplica = value;
        } else if (arg == "--data") {
            if (value.empty())
                return fail("--data needs a folder");
            result.options.data = value;
        } else if (arg == "--threads") {
            // main also sizes the database connection pool from this count.
            if (!ParseCount(value, 1, 1024, result.options.threads))
                return fail("--threads wants a number from 1 to 1024");
        } else if (arg == "--max-connections") {
            if (!ParseCount(value, 1, 1000000, result.options.maxConnections))
                return fail("--max-connections wants a number from 1 to 1000000");
        } else if (arg == "--max-queued") {
            if (!ParseCount(value, 1, 1000000, result.options.maxQueued))
                return fail("--max-queued wants a number from 1 to 1000000");
        } else if (arg == "--answer-memory") {
            // The value is in MiB, and main turns it into bytes; the top of 1048576 MiB is 1 TiB.
            if (!ParseCount(value, 1, 1024 * 1024, result.options.answerMemoryMiB))
                return fail("--answer-memory wants MiB from 1 to 1048576");
        } else if (arg == "--render-memory") {
            if (!ParseCount(value, 1, 1024 * 1024, result.options.renderMemoryMiB))
                return fail("--render-memory wants MiB from 1 to 1048576");
        } else if (arg == "--password-checks") {
            // main also sets the number of checks that may wait to twice this value.
            if (!ParseCount(value, 1, 1024, result.options.passwordChecks))
                return fail("--password-checks wants a number from 1 to 1024");
        } else if (arg == "--registration-burst") {
            if (!ParseCount(value, 1, 1000000, result.options.registrationBurst))
                return fail("--registration-burst wants a number from 1 to 1000000");
        } else if (arg == "--trusted-proxy") {
            // CanonicalAddress gives "" for anything it cannot read as an IPv4 or IPv6 address.
            // The canonical form is stored, not the text as given.
            const std::string address = CanonicalAddress(value);
            if (address.empty())
                return fail("--trusted-proxy wants an IPv4 or IPv6 address, not " + value);
            result.options.trustedProxies.push_back(address);
        } else if (arg == "--max-items-per-category") {
            if (!ParseCount(value, 1, 100000000, result.options.maxItemsPerCategory))
                return fail("--max-items-per-category wants a number from 1 to 100000000");
        } else if (arg == "--max-items-per-user") {
            if (!ParseCount(value, 1, 100000000, result.options.maxItemsPerUser))
                return fail("--max-items-per-user wants a number from 1 to 100000000");
        } else if (arg == "--sessions") {
            // Only the exact words "on" and "off" are accepted.
            if (value != "on" && value != "off")
                return fail("--sessions wants on or off, not " + value);
            result.options.sessions = value == "on";
        } else if (arg == "--session-idle") {
            if (!ParseCount(value, 1, 1000000, result.options.sessionIdleMinutes))
                return fail("--session-idle wants minutes from 1 to 1000000");
        } else if (arg == "--session-lifetime") {
            if (!ParseCount(value, 1, 100000, result.options.sessionLifetimeHours))
                return fail("--session-lifetime wants hours from 1 to 100000");
        } else if (arg == "--sessions-per-user") {
            if (!ParseCount(value, 1, 10000, result.options.sessionsPerUser))
                return fail("--sessions-per-user wants a number from 1 to 10000");
        } else if (arg == "--max-list-mib") {
            // The client reads a list of up to 256 MiB: a bound at or past it
            // would let a category grow until its owner can no longer open it.
            if (!ParseCount(value, 1, 255, result.options.maxListMiB))
                return fail("--max-list-mib wants MiB from 1 to 255");
        } else if (arg == "--send-buffer") {
            // 0 leaves the size to the kernel; the top, 65536 KiB, is 64 MiB.
            if (!ParseCount(value, 0, 65536, result.options.sendBufferKiB))
                return fail("--send-buffer wants KiB from 0 to 65536");
        } else if (arg == "--max-user-mib") {
            if (!ParseCount(value, 1, 1024 * 1024, result.options.maxUserMiB))
                return fail("--max-user-mib wants MiB from 1 to 1048576");
        } else {
            // The four timeouts share one parser. The reference picks the field that arg names,
            // with --write-timeout as the remaining case.
            std::chrono::milliseconds& timeout =
                arg == "--request-timeout" ? result.options.requestTimeout
                : arg == "--idle-timeout"  ? result.options.idleTimeout
                : arg == "--watch-hold"    ? result.options.watchHold
                                           : result.options.writeTimeout;
            // Bounded to 0.001 through 3600 seconds, so no timeout is ever zero.
            if (!ParseSeconds(value, timeout))
                return fail(arg + " wants seconds from 0.001 to 3600, not " + value);
        }
    }
    // Checked after the loop because --db may come after --db-replica.
    if (!result.options.dbReplica.empty() && !IsPostgresUri(result.options.db.string()))
        return fail("--db-replica needs a postgresql:// --db");
    if (result.options.admin && result.options.adminPort != 0 &&
        result.options.adminPort == result.options.port &&
        result.options.adminHost == result.options.host)
        return fail("--admin-listen must differ from --listen");
    return result;
}

}  // namespace fav::server
