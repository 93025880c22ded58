/*
 * Keeps the session's ordered list of protection keys, whose front entry is the preferred sealing
 * key, and opens or checks sealed values against every key in that list. Add, AddEarlier and
 * KeepOnly decide the order and keep each key once by comparing keys with SameAs. When a service
 * check is set, Current and Sealing go by MatchesProtectionCheck and no longer by list order. Open
 * and Made pass each key in turn to the site_seal functions.
 */
#include "vault/protection_keys.h"

#include <algorithm>

#include "vault/protection_check.h"
#include "vault/site_seal.h"

namespace fav {

void ProtectionKeys::Add(std::shared_ptr<const GuardedKey> key) {
    if (!key)
        return;
    // Dropping an equal key before inserting keeps every key in the list once, so adding a known
    // key again moves it to the front and does not duplicate it.
    std::erase_if(keys_, [&key](const std::shared_ptr<const GuardedKey>& known) {
        return known->SameAs(*key);
    });
    // Without a service check, the front key is the one Sealing returns.
    keys_.insert(keys_.begin(), std::move(key));
}

void ProtectionKeys::AddEarlier(std::shared_ptr<const GuardedKey> key) {
    if (!key || std::any_of(keys_.begin(), keys_.end(),
                            [&key](const auto& known) { return known->SameAs(*key); }))
        return;
    keys_.push_back(std::move(key));
}

void ProtectionKeys::KeepOnly(std::shared_ptr<const GuardedKey> key) {
    keys_.clear();
    // Goes through Add, so a null key leaves the list empty.
    Add(std::move(key));
}

bool ProtectionKeys::Current(const GuardedKey& key) const {
    return !serviceCheck_ || MatchesProtectionCheck(key, *serviceCheck_);
}

std::shared_ptr<const GuardedKey> ProtectionKeys::Sealing() const {
    if (!serviceCheck_)
        return keys_.empty() ? nullptr : keys_.front();
    // An empty check means the service says protection is off, so nothing may seal even when keys
    // are known.
    if (serviceCheck_->empty())
        return nullptr;
    for (const std::shared_ptr<const GuardedKey>& key : keys_) {
        if (MatchesProtectionCheck(*key, *serviceCheck_))
            return key;
    }
    return nullptr;
}

ProtectionKeys& SessionProtectionKeys() {
    static ProtectionKeys keys;
    return keys;
}

OpenedSeal ProtectionKeys::Open(const SealPlace& place, std::string_view sealed) const {
    OpenedSeal result;
    // With no keys this starting status is the result. A later OtherPlace replaces OtherKey, and
    // Opened returns at once.
    result.status = IsSealed(sealed) ? SealOpening::OtherKey : SealOpening::NotSealed;
    for (const std::shared_ptr<const GuardedKey>& key : keys_) {
        OpenedSeal opened = OpenSeal(*key, place, sealed);
        if (opened.status == SealOpening::Opened)
            return opened;
        if (opened.status == SealOpening::OtherPlace)
            result.status = SealOpening::OtherPlace;
    }
    return result;
}

bool ProtectionKeys::Made(std::string_view sealed) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [sealed](const auto& key) { return SealedUnder(*key, sealed); });
}

}  // namespace fav
