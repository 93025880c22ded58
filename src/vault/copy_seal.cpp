/*
 * Seals and opens the local copy with a key derived from a password. NewCopySalt and DeriveCopyKey
 * make the key. SealCopy writes the header and encrypts the contents, with that header as
 * authenticated data, and OpenCopy reverses this. CheckHeader is the single gate for reading: both
 * CopySaltOf and OpenCopy pass through it, so a file whose size differs from its announced length
 * is refused before anything else is read from it. Problems come back through an optional
 * out-pointer.
 */
#include "vault/copy_seal.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace fav {
namespace {

constexpr std::string_view kMagic = "FAVCOPY1";
constexpr std::string_view kCheckLabel = "favorite offline copy key check 1";
constexpr std::string_view kStemLabel = "favorite offline copy name 1";
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kCheckBytes = 16;
// The header holds the Argon2id memory in KiB, so 64 MiB, for example, is stored as 65536.
constexpr std::uint32_t kMemoryKiB = static_cast<std::uint32_t>(kProtectionMemoryBytes >> 10);

// Offsets into the header.
constexpr std::size_t kPassesAt = 8;
constexpr std::size_t kMemoryAt = 12;
constexpr std::size_t kSaltAt = 16;
// With a 16-byte salt the fields begin at 0 (magic), 8 (passes), 12 (memory), 16 (salt), 32
// (check), 48 (nonce) and 72 (length), and the header ends at 80. The static_assert stops the
// build if any size shifts.
constexpr std::size_t kCheckAt = kSaltAt + kProtectionSaltBytes;
constexpr std::size_t kNonceAt = kCheckAt + kCheckBytes;
constexpr std::size_t kLengthAt = kNonceAt + kNonceBytes;
static_assert(kLengthAt + 8 == kCopyHeaderBytes);

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Writes `width` bytes of `value`, lowest first, over bytes that already exist, so `out` must
// already reach at + width.
void PutLittle(std::string& out, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetLittle(std::string_view in, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

// A BLAKE2b digest of a fixed label, keyed with the copy key. It is stored in the header so that
// OpenCopy can recognise a wrong password without trying to decrypt.
std::array<unsigned char, kCheckBytes> KeyCheck(const GuardedKey& key) {
    std::array<unsigned char, kCheckBytes> check{};
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        crypto_generichash(check.data(), check.size(), Bytes(kCheckLabel), kCheckLabel.size(),
                           k.data(), k.size());
    });
    return check;
}

void Fail(CopyProblem* problem, CopyProblem what) {
    if (problem != nullptr)
        *problem = what;
}

// The length of the cipher text the header announces, once the header is
// known to be one of ours; none with `problem` set otherwise.
std::optional<std::size_t> CheckHeader(std::string_view sealed, CopyProblem* problem) {
    if (sealed.size() > kMaxCopyBytes) {
        Fail(problem, CopyProblem::TooLarge);
        return std::nullopt;
    }
    // Only as much of the magic as the input holds is compared. An empty input or "FAV" therefore
    // goes on to be reported as Truncated, while "ABC" is BadHeader.
    const std::size_t magicPart = std::min(sealed.size(), kMagic.size());
    if (sealed.substr(0, magicPart) != kMagic.substr(0, magicPart)) {
        Fail(problem, CopyProblem::BadHeader);
        return std::nullopt;
    }
    if (sealed.size() < kCopyHeaderBytes) {
        Fail(problem, CopyProblem::Truncated);
        return std::nullopt;
    }
    // The parameters must be exactly the ones this program derives with. The length must hold at
    // least the 16-byte tag and, together with the header, fit under the limit, which also keeps
    // the sums below from overflowing.
    const std::uint64_t length = GetLittle(sealed, kLengthAt, 8);
    if (GetLittle(sealed, kPassesAt, 4) != kProtectionPasses ||
        GetLittle(sealed, kMemoryAt, 4) != kMemoryKiB || length < kTagBytes ||
        length > kMaxCopyBytes - kCopyHeaderBytes) {
        Fail(problem, CopyProblem::BadHeader);
        return std::nullopt;
    }
    // For example, a length of 116 requires exactly 196 bytes: fewer is Truncated and more is
    // BadHeader.
    if (sealed.size() < kCopyHeaderBytes + length) {
        Fail(problem, CopyProblem::Truncated);
        return std::nullopt;
    }
    // Bytes after the announced end are no copy this program wrote.
    if (sealed.size() > kCopyHeaderBytes + length) {
        Fail(problem, CopyProblem::BadHeader);
        return std::nullopt;
    }
    return static_cast<std::size_t>(length);
}

}  // namespace

const char* CopyProblemMessage(CopyProblem problem) {
    switch (problem) {
        case CopyProblem::None:
            return "";
        case CopyProblem::Missing:
            return "이 컴퓨터에 저장된 목록이 없습니다.";
        case CopyProblem::BadHeader:
            return "저장된 목록이 손상되어 열 수 없습니다 (파일의 머리 부분이 올바르지 않습니다).";
        case CopyProblem::Truncated:
            return "저장된 목록이 손상되어 열 수 없습니다 (파일이 중간에 잘렸습니다).";
        case CopyProblem::TooLarge:
            return "저장된 목록 파일이 너무 커서 열지 않았습니다.";
        case CopyProblem::WrongPassword:
            return "비밀번호가 저장된 목록의 비밀번호와 맞지 않습니다.";
        case CopyProblem::Damaged:
            return "저장된 목록이 손상되어 열 수 없습니다 (내용이 바뀌었거나 깨졌습니다).";
        case CopyProblem::NotAFile:
            return "저장된 목록 자리에 일반 파일이 아닌 것(링크, 파이프, 폴더 등)이 있어 열지 "
                   "않았습니다.";
        case CopyProblem::OtherService:
            return "저장된 목록은 다른 서비스 주소(호스트나 포트)의 것이어서 열지 않았습니다.";
        case CopyProblem::Unbound:
            return "저장된 목록은 이전 버전이 저장한 것이라 어느 서비스의 것인지 확인할 수 없어 "
                   "열지 않았습니다. 서비스에 한 번 로그인하면 새로 저장됩니다.";
    }
    return "";
}

CopySalt NewCopySalt() {
    EnsureSodium();
    CopySalt salt{};
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

std::shared_ptr<const GuardedKey> DeriveCopyKey(std::string_view password, const CopySalt& salt) {
    static_assert(kProtectionSaltBytes == crypto_pwhash_SALTBYTES);
    auto key = std::make_shared<GuardedKey>();
    bool derived = false;
    // The derived bytes go straight into the guarded pages, and whether derivation worked is known
    // only after Fill returns.
    key->Fill([&](std::span<unsigned char, GuardedKey::kBytes> out) {
        derived = crypto_pwhash(out.data(), out.size(), password.data(), password.size(),
                                salt.data(), kProtectionPasses, kProtectionMemoryBytes,
                                crypto_pwhash_ALG_ARGON2ID13) == 0;
    });
    // Argon2id fails only when it cannot have its memory.
    if (!derived)
        throw std::bad_alloc();
    return key;
}

std::optional<CopySalt> CopySaltOf(std::string_view sealed, CopyProblem* problem) {
    if (!CheckHeader(sealed, problem))
        return std::nullopt;
    CopySalt salt{};
    std::memcpy(salt.data(), sealed.data() + kSaltAt, salt.size());
    return salt;
}

std::string SealCopy(const GuardedKey& key, const CopySalt& salt, std::string_view plain) {
    EnsureSodium();
    // The output is the header, the cipher text and the tag: 100 bytes of contents give 196 bytes,
    // with 116 in the length field.
    std::string out(kCopyHeaderBytes + plain.size() + kTagBytes, '\0');
    std::memcpy(out.data(), kMagic.data(), kMagic.size());
    PutLittle(out, kPassesAt, kProtectionPasses, 4);
    PutLittle(out, kMemoryAt, kMemoryKiB, 4);
    std::memcpy(out.data() + kSaltAt, salt.data(), salt.size());
    const auto check = KeyCheck(key);
    std::memcpy(out.data() + kCheckAt, check.data(), check.size());
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kNonceAt);
    // A new nonce is drawn for every sealing, so sealing again with the same key and salt does not
    // reuse one.
    randombytes_buf(nonce, kNonceBytes);
    // Every header field, the length included, is written before encrypting, because the whole
    // 80-byte header is the additional data the tag covers. Changing any field afterwards would
    // make OpenCopy report Damaged.
    PutLittle(out, kLengthAt, plain.size() + kTagBytes, 8);
    unsigned long long written = 0;
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(out.data() + kCopyHeaderBytes), &written, Bytes(plain),
            plain.size(), Bytes(out), kCopyHeaderBytes, nullptr, nonce, k.data());
    });
    return out;
}

std::optional<std::string> OpenCopy(const GuardedKey& key, std::string_view sealed,
                                    CopyProblem* problem) {
    const std::optional<std::size_t> length = CheckHeader(sealed, problem);
    if (!length)
        return std::nullopt;
    const auto check = KeyCheck(key);
    // The key check is compared in constant time before any decryption, so a wrong key ends as
    // WrongPassword and only a matching key can reach Damaged.
    if (sodium_memcmp(check.data(), sealed.data() + kCheckAt, kCheckBytes) != 0) {
        Fail(problem, CopyProblem::WrongPassword);
        return std::nullopt;
    }
    // This is room for the contents alone; CheckHeader has ensured the length is at least the
    // tag's size, so the subtraction cannot wrap.
    std::string plain(*length - kTagBytes, '\0');
    unsigned long long opened = 0;
    bool authentic = false;
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        authentic = crypto_aead_xchacha20poly1305_ietf_decrypt(
                        reinterpret_cast<unsigned char*>(plain.data()), &opened, nullptr,
                        Bytes(sealed) + kCopyHeaderBytes, *length, Bytes(sealed), kCopyHeaderBytes,
                        Bytes(sealed) + kNonceAt, k.data()) == 0;
    });
    if (!authentic) {
        // Whatever the failed decryption left in the buffer is wiped before the string is freed.
        sodium_memzero(plain.data(), plain.size());
        Fail(problem, CopyProblem::Damaged);
        return std::nullopt;
    }
    plain.resize(opened);
    // Success also resets `problem`, so a caller that reuses one variable does not keep an earlier
    // problem.
    Fail(problem, CopyProblem::None);
    return plain;
}

std::string CopyFileStem(std::string_view serviceAddress, std::string_view userId) {
    EnsureSodium();
    const std::string host = ServiceHostForSalt(serviceAddress);
    crypto_generichash_state state;
    constexpr std::size_t kStemBytes = 16;
    crypto_generichash_init(&state, nullptr, 0, kStemBytes);
    // Each part ends in a NUL, which none of them holds.
    for (std::string_view part : {kStemLabel, std::string_view(host), userId}) {
        crypto_generichash_update(&state, Bytes(part), part.size());
        const unsigned char end = 0;
        crypto_generichash_update(&state, &end, 1);
    }
    std::array<unsigned char, kStemBytes> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    // sodium_bin2hex writes 32 hex digits and a closing NUL, hence the extra byte that pop_back
    // then removes.
    std::string hex(kStemBytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

}  // namespace fav
