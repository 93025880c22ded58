#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vault/guarded_key.h"
#include "vault/protection_key.h"

namespace fav {

// A sealed local copy: a header of fixed size, then the XChaCha20-Poly1305
// cipher text of the copy's contents with its tag. The header (authenticated
// with the text) holds:
//   8  "FAVCOPY1"
//   4  Argon2id passes, 4 its memory in KiB (little-endian)
//   16 the salt, random for each copy
//   16 a check of the key (BLAKE2b keyed by it over a fixed label), so a
//      wrong password is told apart from a damaged copy
//   24 the nonce, fresh at each sealing
//   8  the cipher text's length with its tag (little-endian)
inline constexpr std::size_t kCopyHeaderBytes = 80;

// The largest copy written or read: about 300 000 sites of ordinary length
// (the largest lists the service is meant for), so a copy never holds the
// program up for long, and a file grown by a fault or by someone else is
// refused before it is read into memory.
inline constexpr std::size_t kMaxCopyBytes = std::size_t{64} << 20;

using CopySalt = std::array<unsigned char, kProtectionSaltBytes>;

enum class CopyProblem {
    None,
    Missing,        // no copy at all
    BadHeader,      // not a copy of this form, or a header no copy has
    Truncated,      // shorter than its header says
    TooLarge,       // past kMaxCopyBytes
    WrongPassword,  // the key check does not match
    Damaged,        // the key matches, the text does not authenticate
    NotAFile,       // a link, a pipe, a folder or a device where the copy belongs
    OtherService,   // the copy was made for another service address
    Unbound,        // a copy from before copies named their service
};

// What the user is told for a problem (UTF-8); "" for None.
const char* CopyProblemMessage(CopyProblem problem);

CopySalt NewCopySalt();

// The copy's key: Argon2id over the account password with the copy's salt,
// with the protection password's parameters (64 MiB, 3 passes). About half a
// second; throws std::bad_alloc when the memory is not there.
std::shared_ptr<const GuardedKey> DeriveCopyKey(std::string_view password, const CopySalt& salt);

// The salt of a sealed copy, read from its header alone; none (with
// `problem` set) when the header is not one this program writes or the
// file is cut short.
std::optional<CopySalt> CopySaltOf(std::string_view sealed, CopyProblem* problem);

// `plain` sealed under `key`, whose salt is `salt`: header and cipher text.
std::string SealCopy(const GuardedKey& key, const CopySalt& salt, std::string_view plain);

// The contents of a sealed copy under `key`; none with `problem` set when
// the copy is refused. The header is checked before any of the text.
std::optional<std::string> OpenCopy(const GuardedKey& key, std::string_view sealed,
                                    CopyProblem* problem);

// A file name for one user of one service (lower-case hex of a BLAKE2b
// digest of the service's host and the id): every user of the computer and
// every account has a copy of its own, and the name says nothing of either.
std::string CopyFileStem(std::string_view serviceAddress, std::string_view userId);

}  // namespace fav
