#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vault/guarded_key.h"

namespace fav {

// A sealed site password: a marker, then base64url without padding of the
// sealed bytes. The marker names the form, so a later one can be told apart,
// and is authenticated with the text. Sealed values go to the service as any
// other site text, under the protocol's own cipher.
//
// The first form: a random 24-byte nonce and the XChaCha20-Poly1305 cipher
// text with its tag; only the marker is authenticated with it, so a value
// copied into another site's record opened there. Still opened, never made.
inline constexpr std::string_view kSealMarker = "~fp1~";
// The bound form: an 8-byte key id (a keyed digest of the key), the nonce,
// and the cipher text of the password padded to a multiple of 32 bytes with
// its tag. The marker, the key id, the user id and the site's host are
// authenticated with it, so it opens only in a site of that host of that
// user, and its length tells nothing finer than 32 bytes.
inline constexpr std::string_view kBoundSealMarker = "~fp2~";

enum class SealForm { None, Unbound, Bound };

// The form of `text`: a marker and a body of the right alphabet and at least
// the parts above. Says nothing of which key.
SealForm SealFormOf(std::string_view text);
inline bool IsSealed(std::string_view text) {
    return SealFormOf(text) != SealForm::None;
}

// Where a sealed value belongs: the account and the host of the site's
// address ("HTTPS://Mail.Example.org:8443/x" gives "mail.example.org").
struct SealPlace {
    std::string userId;
    std::string host;
};
SealPlace SealPlaceOf(std::string_view userId, std::string_view siteAddress);

// `plain` sealed in the bound form under `key` for `place`; a fresh nonce
// each time, so sealing the same password twice gives two different texts.
std::string SealText(const GuardedKey& key, const SealPlace& place, std::string_view plain);

enum class SealOpening {
    Opened,
    NotSealed,
    OtherKey,    // sealed under another protection password
    OtherPlace,  // sealed under this key, for another site's host or user, or changed
};

struct OpenedSeal {
    SealOpening status = SealOpening::NotSealed;
    std::string plain;         // when opened
    bool unboundForm = false;  // opened from the first form: to be sealed again
};

// Opens `sealed` under `key` where it is used (`place`). A first-form value
// opens anywhere (it was never bound); a bound one only at its place.
OpenedSeal OpenSeal(const GuardedKey& key, const SealPlace& place, std::string_view sealed);

// True when `sealed` was made under `key`: its key id for the bound form,
// opening it for the first form. Checks a typed protection password against
// a stored value without needing the value's place.
bool SealedUnder(const GuardedKey& key, std::string_view sealed);

// The plain text of a first-form value; none when it is not in that form or
// does not authenticate under `key`.
std::optional<std::string> OpenSealedText(const GuardedKey& key, std::string_view sealed);

}  // namespace fav
