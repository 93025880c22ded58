#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/guarded_key.h"
#include "vault/site_seal.h"

namespace fav {

// The protection keys a session knows: the one new values are sealed under,
// and older ones that values still sealed under an earlier protection
// password need (a change that was cancelled half-way leaves both forms).
// Copies share the keys, so a job on another thread can keep its own copy.
class ProtectionKeys final {
public:
    bool Empty() const { return keys_.empty(); }
    std::size_t Count() const { return keys_.size(); }
    // `key` seals from now on; a key already known moves to the front.
    void Add(std::shared_ptr<const GuardedKey> key);
    // `key` for opening only: it goes behind the keys known, so it never
    // takes the place of the one that seals.
    void AddEarlier(std::shared_ptr<const GuardedKey> key);
    // `key` alone: after a re-sealing that finished.
    void KeepOnly(std::shared_ptr<const GuardedKey> key);
    // Drops every key and what the service said; the last holder of a key
    // wipes it.
    void Clear() {
        keys_.clear();
        serviceCheck_.reset();
    }

    // What the service keeps of the account's protection (the check of the
    // current key; empty when protection is off), as last read; none for a
    // service that does not say, where the keys alone decide as before.
    // `revision` is the service's protection revision of that check.
    void SetServiceCheck(std::optional<std::string> check, std::int64_t revision = 0) {
        serviceCheck_ = std::move(check);
        serviceRevision_ = revision;
    }
    const std::optional<std::string>& ServiceCheck() const { return serviceCheck_; }
    std::int64_t ServiceRevision() const { return serviceRevision_; }
    // True when the service says protection is on.
    bool ServiceProtects() const { return serviceCheck_ && !serviceCheck_->empty(); }
    // True when `key` may seal new values: the service's check is its own,
    // or the service does not say.
    bool Current(const GuardedKey& key) const;

    // The key new values are sealed under; null when none is known, and,
    // where the service tells its check, when no known key matches it (a
    // key changed on another computer: never seal under the old one) or
    // protection is off.
    std::shared_ptr<const GuardedKey> Sealing() const;
    // A sealed value opened at `place` under any known key: Opened by the
    // first that opens it; otherwise OtherPlace when one of the keys made it
    // (it was moved or changed), else OtherKey.
    OpenedSeal Open(const SealPlace& place, std::string_view sealed) const;
    // True when one of the keys made `sealed`.
    bool Made(std::string_view sealed) const;
    const std::vector<std::shared_ptr<const GuardedKey>>& All() const { return keys_; }

private:
    std::vector<std::shared_ptr<const GuardedKey>> keys_;
    std::optional<std::string> serviceCheck_;
    std::int64_t serviceRevision_ = 0;
};

// The session global: the keys of the user's protection password, once asked
// this session. The session's end clears it, which wipes them.
ProtectionKeys& SessionProtectionKeys();

}  // namespace fav
