#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/accounts/session_store.h"
#include "server/storage/postgresql/pg_pool.h"

namespace fav::server {

// The sessions in the PostgreSQL database, so every server process on it
// knows every session and a restart keeps them; times are the database's
// clock. A process takes a session it found live for live again for
// recheckAfter without asking, so a burst of requests costs one look-up,
// not one round trip each; a session this process ends is forgotten at once.
class PgSessionStore final : public SessionStore {
public:
    PgSessionStore(std::shared_ptr<PgPool> pool, SessionPolicy policy);

    std::string Start(const std::string& user, const std::string& address,
                      const std::string& client = {}) override;
    bool Check(std::string_view token, const std::string& user) override;
    void End(std::string_view token) override;
    std::uint64_t LiveCount() override;
    std::vector<SessionInfo> SessionsOf(const std::string& user,
                                        std::string_view currentToken) override;
    std::size_t EndSessionsOf(const std::string& user, std::string_view keepToken = {}) override;
    bool EndSessionByHandle(const std::string& user, std::string_view handle) override;
    void ForgetChecks(const std::string& user) override;

    // Checks that asked the database, since the start.
    std::uint64_t DatabaseChecks() const { return databaseChecks_.load(); }
    // For tests: runs between a check's read of the database and its
    // remembering of the answer, where an End can slip in.
    void SetAfterLookUpForTest(std::function<void()> hook) { afterLookUp_ = std::move(hook); }

private:
    using Clock = std::chrono::steady_clock;
    struct Checked {
        std::string user;
        Clock::time_point at;
    };
    void PurgeExpired();
    // Forgets the remembered checks of the user's sessions but `keepHash`,
    // and counts an end, so a check under way remembers nothing it read
    // before. Ends call it before and after their delete: a check that read
    // the row before the delete and remembers it afterwards is forgotten
    // by the second call.
    void ForgetUser(const std::string& user, const std::string& keepHash);
    // Tells the other server processes on the database (ForgetChecks there).
    static void NotifySessionsEnded(PgConnection& c, const std::string& user);

    std::shared_ptr<PgPool> pool_;
    SessionPolicy policy_;
    std::mutex mutex_;
    std::unordered_map<std::string, Checked> checked_;  // by token hash
    std::uint64_t ends_ = 0;                            // Ends so far, under mutex_
    std::function<void()> afterLookUp_;
    std::atomic<unsigned> starts_{0};
    std::atomic<std::uint64_t> databaseChecks_{0};
};

}  // namespace fav::server
