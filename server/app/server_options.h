#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fav::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8480;
    std::filesystem::path db;    // DefaultDbPath() unless given
    std::string dbReplica;       // a PostgreSQL replica for list reads, or ""
    std::filesystem::path data;  // DefaultDataDir() unless given
    std::size_t threads = 16;
    // What a slow, silent or flooding client may hold; see FrontConfig.
    std::chrono::milliseconds requestTimeout{5000};
    std::chrono::milliseconds idleTimeout{5000};
    // A watch.vkp is answered with the unchanged revision after this long.
    std::chrono::milliseconds watchHold{50000};
    std::chrono::milliseconds writeTimeout{10000};
    std::size_t maxConnections = 10000;
    std::size_t maxQueued = 512;
    // Unsent answer bytes, all connections together (see FrontConfig).
    std::size_t answerMemoryMiB = 512;
    // Lists being rendered from PostgreSQL, all together (RenderBudget).
    std::size_t renderMemoryMiB = 256;
    // Password checks (login, registration) that run at once.
    std::size_t passwordChecks = 1;
    // New ids one client address may register at once; then one every 6 s.
    std::size_t registrationBurst = 10;
    // Peers whose X-Forwarded-For / X-Real-IP names the client.
    std::vector<std::string> trustedProxies;
    // Items (folders and sites) a category and a user may hold.
    std::size_t maxItemsPerCategory = 50000;
    std::size_t maxItemsPerUser = 200000;
    // Login sessions (see ServiceConfig::sessions): on unless "--sessions off".
    bool sessions = true;
    std::size_t sessionIdleMinutes = 240;
    std::size_t sessionLifetimeHours = 24 * 7;
    std::size_t sessionsPerUser = 10;
    // Bytes of a category's favorite_list, and of all a user's lists, in MiB.
    std::size_t maxListMiB = 64;
    std::size_t maxUserMiB = 256;
    // SO_SNDBUF of each connection in KiB; 0: the kernel's own sizing.
    std::size_t sendBufferKiB = 256;
    // The operator's listener (/metrics, /healthz, /readyz): off unless
    // --admin-listen names an address; a port alone means loopback.
    bool admin = false;
    std::string adminHost = "127.0.0.1";
    int adminPort = 0;
};

// $XDG_DATA_HOME/favorite-server/favorite.db (~/.local/share when unset).
std::filesystem::path DefaultDbPath();
// The installed data folder (share/favorite-server beside the program's bin
// folder) when there is one, else the one in the source tree (server/data).
std::filesystem::path DefaultDataDir();
ServerOptions DefaultOptions();

enum class CommandLineAction { Run, Help, Version, Error };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    ServerOptions options;
    std::string error;
};

// --listen HOST:PORT, --db PATH|URI, --db-replica URI, --data DIR, --threads N,
// --request-timeout S, --idle-timeout S, --write-timeout S (seconds, 0.001 …
// 3600, fractions allowed), --max-connections N, --max-queued N,
// --answer-memory MIB, --render-memory MIB, --password-checks N, --registration-burst N,
// --trusted-proxy ADDR (repeatable),
// --max-items-per-category N, --max-items-per-user N, --sessions on|off,
// --session-idle MINUTES, --session-lifetime HOURS, --sessions-per-user N, --help,
// --max-items-per-category N, --max-items-per-user N, --max-list-mib N,
// --max-user-mib N, --send-buffer KIB, --admin-listen [HOST:]PORT|off, --help,
// --version; each also as --name=value.
CommandLine ParseCommandLine(int argc, const char* const* argv);
std::string UsageText();

// "127.0.0.1:8480", "[::1]:8480", "localhost:0"; the port 0 … 65535.
bool ParseListen(std::string_view text, std::string& host, int& port);

}  // namespace fav::server
