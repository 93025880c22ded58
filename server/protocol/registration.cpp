#include "server/protocol/answers.h"
#include "server/protocol/service.h"
#include "server/request/client_address.h"

namespace fav::server {
namespace {

bool HasUpperAscii(std::string_view text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            return true;
    }
    return false;
}

}  // namespace

Answer FavoriteService::AddUser(const CheckedRequest& r, std::string_view peer) {
    // The forms send the id trimmed and lower-cased; an id in capitals could
    // never log in through them.
    if (HasUpperAscii(r.userId))
        return Error(400, "the id must be lower-case");
    // A taken id is answered before the slow hash, so asking costs nothing.
    if (storage_.PasswordOf(r.userId))
        return Text(409, std::string(kAnswerExist), "id taken");
    std::chrono::milliseconds retryAfter{};
    const std::string address = AddressKey(peer);
    if (!registrations_.Allow(address, RegistrationThrottle::Clock::now(), retryAfter)) {
        return Text(429,
                    std::string(kAnswerError) + " too many registrations, try again in " +
                        WaitSeconds(retryAfter) + " seconds",
                    "registrations throttled for " + std::to_string(retryAfter.count()) + " ms");
    }
    // The slow hash runs outside the storage lock; a registration of the
    // same id in the meantime still ends in "EXIST" there.
    const PasswordGate::Turn turn = passwords_.Enter(address);
    if (!turn)
        return PasswordsBusy();
    const PasswordRecord record = HashPassword(r.Text("pwd"), config_.passwordIterations);
    return OkOrStore(storage_.AddUser(r.userId, record));
}

}  // namespace fav::server
