#include "vault/guarded_key.h"

#include <sodium.h>

#include <new>
#include <stdexcept>

namespace fav {
namespace {

// Takes access away again however the user of the key leaves.
class Fence final {
public:
    explicit Fence(unsigned char* bytes) : bytes_(bytes) {}
    ~Fence() { sodium_mprotect_noaccess(bytes_); }
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

private:
    unsigned char* bytes_;
};

}  // namespace

void EnsureSodium() {
    // sodium_init may be called from any thread and any number of times.
    static const int started = sodium_init();
    if (started < 0)
        throw std::runtime_error("libsodium could not start");
}

GuardedKey::GuardedKey() {
    EnsureSodium();
    bytes_ = static_cast<unsigned char*>(sodium_malloc(kBytes));
    if (bytes_ == nullptr)
        throw std::bad_alloc();
    sodium_memzero(bytes_, kBytes);
    sodium_mprotect_noaccess(bytes_);
}

GuardedKey::~GuardedKey() {
    // sodium_free makes the pages writable, wipes them and gives them back.
    sodium_free(bytes_);
}

void GuardedKey::Use(const std::function<void(std::span<const unsigned char, kBytes>)>& use) const {
    const std::lock_guard lock(turn_);
    sodium_mprotect_readonly(bytes_);
    const Fence fence(bytes_);
    use(std::span<const unsigned char, kBytes>(bytes_, kBytes));
}

void GuardedKey::Fill(const std::function<void(std::span<unsigned char, kBytes>)>& fill) {
    const std::lock_guard lock(turn_);
    sodium_mprotect_readwrite(bytes_);
    const Fence fence(bytes_);
    fill(std::span<unsigned char, kBytes>(bytes_, kBytes));
}

bool GuardedKey::SameAs(const GuardedKey& other) const {
    if (&other == this)
        return true;
    bool same = false;
    Use([&](std::span<const unsigned char, kBytes> mine) {
        other.Use([&](std::span<const unsigned char, kBytes> theirs) {
            same = sodium_memcmp(mine.data(), theirs.data(), kBytes) == 0;
        });
    });
    return same;
}

}  // namespace fav
