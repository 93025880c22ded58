#include "vault/protection_keys.h"

#include <algorithm>

#include "vault/site_seal.h"

namespace fav {

void ProtectionKeys::Add(std::shared_ptr<const GuardedKey> key) {
    if (!key)
        return;
    std::erase_if(keys_, [&key](const std::shared_ptr<const GuardedKey>& known) {
        return known->SameAs(*key);
    });
    keys_.insert(keys_.begin(), std::move(key));
}

void ProtectionKeys::KeepOnly(std::shared_ptr<const GuardedKey> key) {
    keys_.clear();
    Add(std::move(key));
}

const std::shared_ptr<const GuardedKey>& ProtectionKeys::Sealing() const {
    static const std::shared_ptr<const GuardedKey> none;
    return keys_.empty() ? none : keys_.front();
}

ProtectionKeys& SessionProtectionKeys() {
    static ProtectionKeys keys;
    return keys;
}

std::optional<std::string> ProtectionKeys::Open(std::string_view sealed) const {
    for (const std::shared_ptr<const GuardedKey>& key : keys_) {
        if (std::optional<std::string> plain = OpenSealedText(*key, sealed))
            return plain;
    }
    return std::nullopt;
}

}  // namespace fav
