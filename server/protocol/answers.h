#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "server/protocol/service.h"
#include "server/storage/favorite_store.h"

// The words the scripts answer with, shared by the files of FavoriteService.
namespace fav::server {

Answer Text(int status, std::string body, std::string note = {});

// login_check of an account the operator disabled, with the right password
// (status 403).
inline constexpr std::string_view kAnswerAccountDisabled = "ERROR account disabled";

// Every refusal starts with "ERROR": never a success word, and never mistaken
// for "EXIST" or "NO EXIST" by a free-name search.
Answer Error(int status, std::string_view detail);

Answer FromStore(const StoreResult& result, std::string okBody);
Answer OkOrStore(const StoreResult& result);
Answer NewIndex(const StoreResult& result);
Answer ExistAnswer(const StoreResult& result);

// The answer to a request that failed with `failure`, a storage fault or
// anything else thrown.
Answer FailureAnswer(const std::exception_ptr& failure);

// A wait in whole seconds, rounded up: "try again in 0 seconds" would be
// tried at once and refused again.
std::string WaitSeconds(std::chrono::milliseconds wait);

Answer PasswordsBusy();
// A password check refused unchecked while failed logins lock the id for
// the address: the wait in the words, so a client can tell its user when.
Answer TooManyFailedLogins(std::chrono::milliseconds retryAfter);

}  // namespace fav::server
