#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/accounts/login_throttle.h"
#include "server/accounts/login_waits.h"
#include "server/accounts/password_gate.h"
#include "server/accounts/password_hash.h"
#include "server/accounts/registration_throttle.h"
#include "server/accounts/session_store.h"
#include "server/lists/list_warmer.h"
#include "server/lists/render_budget.h"
#include "server/protocol/account_watchers.h"
#include "server/protocol/held_answer.h"
#include "server/protocol/request_check.h"
#include "server/storage/backend/store_backend.h"
#include "server/storage/db_error.h"
#include "server/storage/durability.h"
#include "server/storage/item_limits.h"
#include "service/bulk_add.h"

namespace fav::server {

struct ServiceConfig {
    // A SQLite file, or a "postgresql://…" URI.
    std::filesystem::path dbPath;
    // PostgreSQL connections at most; one per worker thread is enough.
    std::size_t dbConnections = 16;
    // A PostgreSQL streaming replica for list reads, or "".
    std::string dbReplica;
    // PostgreSQL: the lists being rendered at once hold about this much.
    std::size_t renderMemoryBytes = kDefaultRenderMemory;
    // version.dat, banner.vkp and the three pattern lists.
    std::filesystem::path dataDir;
    int passwordIterations = kDefaultPasswordIterations;
    PasswordGate::Policy passwordChecks;
    ItemLimits itemLimits;
    LoginThrottle::Policy throttle;
    RegistrationThrottle::Policy registrations;
    ValueLimits limits;
    // What one favorite_bulk_add may carry; offered to clients in every
    // answer's kBulkOfferHeader. No items: the script is not offered and
    // answers as to an unknown script, as an older service does.
    BulkOffer bulk = kServiceBulkOffer;
    // A user's favourite lists are rendered into the cache in the background
    // after a login and a category_list, and again this long after the last
    // of a burst of changes.
    bool warmLists = true;
    std::chrono::milliseconds rewarmDelay{250};
    // Told on the warmer's thread after each warming of a user's lists, with
    // the time it began; lets a test wait for a warming instead of a while.
    std::function<void(const std::string& user, std::chrono::steady_clock::time_point began)>
        listsWarmed;
    // A watch.vkp is held this long at most without a change, then answered
    // with the unchanged revision (below a proxy's usual 60 s read limit).
    std::chrono::milliseconds watchHold{50000};
    // Every script of an account needs a live session of its id, proven by
    // the cookie a login_check "OK" sets. Off: anyone who names an id reads
    // and changes that account, for a closed network only.
    bool sessions = true;
    SessionPolicy sessionPolicy;
    // For tests: makes a SQLite log durable instead of its fdatasync, so a
    // test can hold a sync and see what waits for it.
    LogSync logSync;
};

// get_lists?assort=X serves X + kPatternFileSuffix from the data folder,
// beside version.dat and banner.vkp.
inline constexpr const char* kPatternFileSuffix = "_patterns.txt";

struct Answer {
    int status = 200;
    std::string body;
    // Set instead of body for a shared, cached answer (favorite_list).
    std::shared_ptr<const std::string> sharedBody;
    // Set instead of an answer now: the request is held (watch.vkp) and
    // the front answers it later from this, without a thread.
    std::shared_ptr<HeldAnswer> held;
    // The account revision a change was stored under (X-Favorite-Revision),
    // or 0 for none.
    std::int64_t revision = 0;
    std::string contentType = "text/plain";
    // For the request log: the outcome in a few words. Never a value of the
    // query other than the user id, so never a password or its cipher text.
    std::string note;
    std::string user;  // decoded id, when the request carried one
    // A Set-Cookie value to send with the answer, or "".
    std::string setCookie;

    const std::string& Body() const { return sharedBody ? *sharedBody : body; }
};

// What the front knows of a request beyond its path and query.
struct RequestContext {
    std::string_view peer;          // the client's address, for the limits kept per address
    std::string_view sessionToken;  // the session cookie's value, or ""
    std::string_view userAgent;     // what the client says it is, or ""
    bool https = false;             // the client reached the service over https
    // The front can hold the answer (Answer::held); without it a watch is
    // answered at once.
    bool canHold = false;
    // The request came as a POST, with this body (favorite_bulk_add's).
    bool post = false;
    std::string_view body;
};

// Every script of the protocol, independent of HTTP: a request path (as sent,
// not decoded) and its raw query in, an answer out. Thread-safe. Its jobs
// live in files named for them: dispatch, session_gate, login_flow,
// registration, static_files and list_warming (answers holds their words).
class FavoriteService final {
public:
    explicit FavoriteService(const ServiceConfig& config);

    // `peer` is the client's address, for the limits kept per address.
    Answer Handle(std::string_view path, std::string_view rawQuery, const RequestContext& context);
    Answer Handle(std::string_view path, std::string_view rawQuery, std::string_view peer = {}) {
        RequestContext context;
        context.peer = peer;
        return Handle(path, rawQuery, context);
    }

    // Null when the service runs without sessions.
    SessionStore* Sessions() { return backend_.sessions.get(); }

    // What the service holds now, for the operator's metrics; asks the
    // database for the live sessions.
    struct Figures {
        StoreFigures store;
        // Sessions live now; unknown (nullopt) when they are off or the
        // database did not answer.
        std::optional<std::uint64_t> liveSessions;
        std::size_t heldWatches = 0;
        std::size_t passwordChecksRunning = 0;
        std::size_t passwordChecksWaiting = 0;
    };
    Figures Now();
    // Throws DbError when the database cannot be reached.
    void PingStore() { storage_.Ping(); }
    // The watches held now.
    const AccountWatchers& Watchers() const { return watchers_; }

    const BulkOffer& Bulk() const { return config_.bulk; }

    // True for the paths of the static files (version.dat, the banner), the
    // only ones that change nothing whatever the method.
    static bool IsStaticFile(std::string_view path);

private:
    Answer HandleOperation(const OperationSpec& operation, std::string_view rawQuery,
                           const RequestContext& context);
    Answer Dispatch(const CheckedRequest& request, const RequestContext& context);
    Answer LoginCheck(const CheckedRequest& request, const RequestContext& context);
    Answer Logout(const RequestContext& context);
    // The account's own care (account_scripts.cpp).
    Answer ChangePassword(const CheckedRequest& request, const RequestContext& context);
    Answer SessionList(const CheckedRequest& request, const RequestContext& context);
    Answer EndSession(const CheckedRequest& request);
    Answer EndOtherSessions(const CheckedRequest& request, const RequestContext& context);
    Answer DeleteAccount(const CheckedRequest& request, const RequestContext& context);
    // Checks the account password `pwd` of `user` the way a login does,
    // counted by the same throttle and in the same turns; nothing when it
    // matches, else the answer that refuses the request.
    std::optional<Answer> ProvePassword(const std::string& user, const std::string& pwd,
                                        std::string_view peer);
    // get_category_list, with the revisions' trailer.
    Answer CategoryList(const CheckedRequest& request);
    // watch.vkp: at once when the account is past `since`, else held.
    Answer Watch(const CheckedRequest& request, const RequestContext& context);
    Answer AddUser(const CheckedRequest& request, std::string_view peer);
    // favorite_bulk_add: the body's entries stored in one transaction.
    Answer BulkAdd(const CheckedRequest& request, const RequestContext& context);
    Answer GetLists(const CheckedRequest& request);
    Answer ServeFile(const std::filesystem::path& file, const char* contentType);
    Answer ServeVersion();
    // Schedules the warming that the request's answer calls for.
    void WarmAfter(const CheckedRequest& request, const Answer& answer);
    void WarmLists(const std::string& user);

    ServiceConfig config_;
    // Before backend_: the store tells it of changes, from its own threads
    // too, until the store has gone.
    AccountWatchers watchers_;
    StoreBackend backend_;
    FavoriteStore& storage_;
    LoginGate& throttle_;
    RegistrationThrottle registrations_;
    PasswordGate passwords_;
    // What a login of an unknown id is checked against: random bytes at the
    // configured cost, so no password ever matches it.
    const PasswordRecord unknownIdRecord_;
    LoginWaits loginWaits_;
    // After storage_: it renders through it, so it must end first.
    std::unique_ptr<ListWarmer> warmer_;
};

}  // namespace fav::server
