#pragma once

#include <filesystem>
#include <string>

namespace fav::bench {

// The accounts of the network benchmark, written straight into a new server
// database before the server starts.
struct NetworkAccount {
    const char* user;
    int folders;
    int sitesPerFolder;
};
// Logged in to, with the server's own password hash cost: one category each.
inline constexpr NetworkAccount kTree1k{"nettree1k", 50, 20};
inline constexpr NetworkAccount kTree100k{"nettree100k", 1000, 100};
// Accounts that paste, import and edit: one empty category each, a cheap
// password hash, one account per protocol and round trip.
inline constexpr int kWorkAccounts = 24;
std::string WorkAccount(int number);
inline constexpr const char* kNetworkPassword = "벤치 비밀번호 1";
inline constexpr const char* kWorkCategory = "작업";

// Writes every account (without the tree of 100 000 sites unless
// `largeTree`); false with a message on standard error on failure.
bool FillNetworkDatabase(const std::filesystem::path& db, bool largeTree = true);

}  // namespace fav::bench
