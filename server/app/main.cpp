// favorite-server: reads the command line, opens the database, serves until
// SIGINT or SIGTERM. Everything else lives in favorite_server_lib.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

#include "favorite_version.h"
#include "server/admin/admin_commands.h"
#include "server/admin/admin_listener.h"
#include "server/app/server_options.h"
#include "server/front/http_front.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server/storage/sqlite/database_file_lock.h"

namespace {

using fav::server::CommandLineAction;

int Serve(const fav::server::ServerOptions& options) {
    // Large answers (lists of many megabytes) get pages of their own that
    // go back to the system when freed, instead of a heap that keeps its
    // highest size: a burst of large answers must not stay in the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Signals are taken by one thread with sigwait; every other thread,
    // httplib's workers included, inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the server
    // A file size limit (ulimit -f) reached by the database must fail that
    // write with an error the client sees as "ERROR", not end the server.
    signal(SIGXFSZ, SIG_IGN);

    const bool postgres = fav::server::IsPostgresUri(options.db.string());
    std::error_code ec;
    if (!postgres && options.db.has_parent_path())
        std::filesystem::create_directories(options.db.parent_path(), ec);
    if (!std::filesystem::is_directory(options.data)) {
        std::cerr << "favorite-server: warning: data folder " << options.data
                  << " is missing; version.dat, the banner and the pattern lists will be empty\n";
    }

    fav::server::FrontConfig config;
    config.host = options.host;
    config.port = options.port;
    config.threads = options.threads;
    config.requestTimeout = options.requestTimeout;
    config.idleTimeout = options.idleTimeout;
    config.service.watchHold = options.watchHold;
    config.writeTimeout = options.writeTimeout;
    config.maxConnections = options.maxConnections;
    config.maxQueued = options.maxQueued;
    config.service.dbPath = options.db;
    config.service.dbConnections = options.threads;
    config.service.dbReplica = options.dbReplica;
    config.service.dataDir = options.data;
    config.maxAnswerBytes = options.answerMemoryMiB * 1024 * 1024;
    config.service.renderMemoryBytes = options.renderMemoryMiB * 1024 * 1024;
    config.trustedProxies = options.trustedProxies;
    config.sendBufferBytes = static_cast<int>(options.sendBufferKiB * 1024);
    config.service.passwordChecks.running = options.passwordChecks;
    config.service.passwordChecks.waiting = 2 * options.passwordChecks;
    config.service.registrations.burst = static_cast<int>(options.registrationBurst);
    config.service.itemLimits.perCategory = options.maxItemsPerCategory;
    config.service.itemLimits.perUser = options.maxItemsPerUser;
    config.service.sessions = options.sessions;
    config.service.sessionPolicy.idle = std::chrono::minutes(options.sessionIdleMinutes);
    config.service.sessionPolicy.lifetime = std::chrono::hours(options.sessionLifetimeHours);
    config.service.sessionPolicy.perUser = options.sessionsPerUser;
    if (!options.sessions) {
        std::cerr << "favorite-server: warning: --sessions off: anyone who names a user id "
                     "reads and changes that account; only for a closed network\n";
    }
    config.service.itemLimits.bytesPerCategory = static_cast<std::int64_t>(options.maxListMiB)
                                                 << 20;
    config.service.itemLimits.bytesPerUser = static_cast<std::int64_t>(options.maxUserMiB) << 20;

    std::unique_ptr<fav::server::DatabaseFileLock> fileLock;
    std::unique_ptr<fav::server::HttpFront> front;
    std::unique_ptr<fav::server::AdminListener> admin;
    int adminPort = 0;
    try {
        if (!postgres)
            fileLock = std::make_unique<fav::server::DatabaseFileLock>(options.db);
        front = std::make_unique<fav::server::HttpFront>(config);
        front->Bind();
        if (!front->fastOpenRefused().empty()) {
            // Served as before: only a reconnecting client's round trip is lost.
            std::cerr << "favorite-server: warning: TCP Fast Open not offered: "
                      << front->fastOpenRefused() << "\n";
        }
        if (options.admin) {
            admin = std::make_unique<fav::server::AdminListener>(*front);
            adminPort = admin->Bind(options.adminHost, options.adminPort);
        }
    } catch (const std::exception& e) {
        std::cerr << "favorite-server: " << e.what() << "\n";
        return 1;
    }
    const auto hostText = [](const std::string& host) {
        return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    };
    std::cout << "listening on " << hostText(options.host) << ":" << front->port() << std::endl;
    if (admin) {
        std::cout << "admin listening on " << hostText(options.adminHost) << ":" << adminPort
                  << std::endl;
        admin->Start();
    }
    // A URI may carry a password; the log never shows it.
    std::cerr << "favorite-server " << fav::build::kVersionText << ": database "
              << (postgres ? fav::server::WithoutPassword(options.db.string())
                           : "\"" + options.db.string() + "\"")
              << (options.dbReplica.empty()
                      ? ""
                      : ", replica " + fav::server::WithoutPassword(options.dbReplica))
              << ", data " << options.data << "\n";

    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::cerr << "favorite-server: " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
                  << ", stopping\n";
        front->Stop();
    });
    front->Run();
    // Run() ended by itself (not by a signal): wake the waiter so it can be
    // joined. The signal is blocked everywhere, so it only reaches sigwait.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    admin.reset();  // it reads the front
    front.reset();  // closes the database
    fileLock.reset();
    std::cerr << "favorite-server: stopped\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && fav::server::IsAdminCommand(argv[1]))
        return fav::server::RunAdminCommand(argc, argv, fav::server::DefaultDbPath().string());
    const fav::server::CommandLine commandLine = fav::server::ParseCommandLine(argc, argv);
    switch (commandLine.action) {
        case CommandLineAction::Help:
            std::cout << fav::server::UsageText();
            return 0;
        case CommandLineAction::Version:
            std::cout << "favorite-server " << fav::build::kVersionText << "\n";
            return 0;
        case CommandLineAction::Error:
            std::cerr << "favorite-server: " << commandLine.error << "\n"
                      << "Try 'favorite-server --help'.\n";
            return 2;
        case CommandLineAction::Run:
            break;
    }
    return Serve(commandLine.options);
}
