#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <span>

namespace fav {

// A 32-byte key in libsodium's guarded memory: its own pages, fenced by
// guard pages, locked out of swap and core dumps, and readable only while
// Use runs (no access at all otherwise). The pages are wiped when it goes.
class GuardedKey final {
public:
    static constexpr std::size_t kBytes = 32;

    // Throws std::bad_alloc when the guarded pages cannot be had.
    GuardedKey();
    ~GuardedKey();
    GuardedKey(const GuardedKey&) = delete;
    GuardedKey& operator=(const GuardedKey&) = delete;

    // Runs `use` with the key readable; it is fenced off again afterwards,
    // also when `use` throws. Calls from several threads take turns.
    void Use(const std::function<void(std::span<const unsigned char, kBytes>)>& use) const;
    // Runs `fill` with the key writable, for its maker.
    void Fill(const std::function<void(std::span<unsigned char, kBytes>)>& fill);
    // The same bytes as `other`, compared in constant time.
    bool SameAs(const GuardedKey& other) const;

private:
    unsigned char* bytes_;
    mutable std::mutex turn_;
};

// libsodium started once for the process; throws std::runtime_error when it
// cannot start (no source of randomness).
void EnsureSodium();

}  // namespace fav
