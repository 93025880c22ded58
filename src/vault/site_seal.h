#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vault/guarded_key.h"

namespace fav {

// A sealed site password: this marker, then base64url without padding of a
// random 24-byte nonce and the XChaCha20-Poly1305 cipher text with its tag.
// The marker names the form, so a later one can be told apart, and is
// authenticated with the text. Sealed values go to the service as any other
// site text, under the protocol's own cipher.
inline constexpr std::string_view kSealMarker = "~fp1~";

// True for a text in the sealed form: the marker and a body of the right
// alphabet and at least the nonce and tag. Says nothing of which key.
bool IsSealed(std::string_view text);

// `plain` sealed under `key`; a fresh nonce each time, so sealing the same
// password twice gives two different texts.
std::string SealText(const GuardedKey& key, std::string_view plain);

// The plain text of a sealed value; none when it is not in the sealed form or
// does not authenticate under `key` (another key, or a changed text).
std::optional<std::string> OpenSealedText(const GuardedKey& key, std::string_view sealed);

}  // namespace fav
