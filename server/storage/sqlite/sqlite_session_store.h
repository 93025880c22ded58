#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>

#include "server/accounts/session_store.h"
#include "server/storage/sqlite/sqlite_db.h"

namespace fav::server {

// The sessions in the SQLite database beside the data, on a connection of
// their own, so a restart keeps them. Checking one is a look-up in the local
// file; its last use is written at most every touchEvery.
class SqliteSessionStore final : public SessionStore {
public:
    SqliteSessionStore(const std::filesystem::path& path, SessionPolicy policy);

    std::string Start(const std::string& user, const std::string& address,
                      const std::string& client = {}) override;
    bool Check(std::string_view token, const std::string& user) override;
    void End(std::string_view token) override;
    std::uint64_t LiveCount() override;
    std::vector<SessionInfo> SessionsOf(const std::string& user,
                                        std::string_view currentToken) override;
    std::size_t EndSessionsOf(const std::string& user, std::string_view keepToken = {}) override;
    bool EndSessionByHandle(const std::string& user, std::string_view handle) override;

private:
    // Under mutex_.
    void PurgeExpired(std::int64_t now);

    SessionPolicy policy_;
    std::mutex mutex_;
    Db db_;
    unsigned starts_ = 0;
};

}  // namespace fav::server
