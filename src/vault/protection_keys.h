#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/guarded_key.h"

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
    // `key` alone: after a re-sealing that finished.
    void KeepOnly(std::shared_ptr<const GuardedKey> key);
    // Drops every key; the last holder of a key wipes it.
    void Clear() { keys_.clear(); }

    // The key new values are sealed under; null when none is known.
    const std::shared_ptr<const GuardedKey>& Sealing() const;
    // The plain text of a sealed value under any known key; none when no key
    // opens it.
    std::optional<std::string> Open(std::string_view sealed) const;
    const std::vector<std::shared_ptr<const GuardedKey>>& All() const { return keys_; }

private:
    std::vector<std::shared_ptr<const GuardedKey>> keys_;
};

// The session global: the keys of the user's protection password, once asked
// this session. The session's end clears it, which wipes them.
ProtectionKeys& SessionProtectionKeys();

}  // namespace fav
