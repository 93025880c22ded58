#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace fav::server {

// The logins that wait for another check of the same id from the same
// address to end: two PCs behind one router logging in to one account at
// the same moment. One may wait per id and address; a crowd of parallel
// guesses cannot tie up the workers that way.
class LoginWaits final {
public:
    class Wait final {
    public:
        Wait(LoginWaits& waits, std::string key);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        // False when another login waits for this id and address already.
        explicit operator bool() const { return taken_; }

    private:
        LoginWaits& waits_;
        std::string key_;
        bool taken_ = false;
    };

private:
    std::mutex mutex_;
    std::unordered_set<std::string> waiting_;
};

}  // namespace fav::server
