#pragma once

#include <string>
#include <string_view>

#include "vault/guarded_key.h"

namespace fav {

// The account's protection check as the service keeps it: "p1." and
// base64url of a 24-byte BLAKE2b digest keyed with the protection key over
// a label of its own. Every computer that knows the current protection
// password reaches the same check; the check says nothing of the key, and
// tells whether a guess is right no sooner than a sealed value does (each
// guess still costs the key's derivation).
std::string ProtectionCheckOf(const GuardedKey& key);

// True when `check` is the check of `key`, compared in constant time.
bool MatchesProtectionCheck(const GuardedKey& key, std::string_view check);

// True for a check value the service may keep: at most 128 characters of
// [A-Za-z0-9_.-]; the empty check says protection is off.
bool IsProtectionCheckText(std::string_view check);

}  // namespace fav
