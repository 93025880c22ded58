/*
 * Wipes secret texts with OPENSSL_cleanse and manages SecretText's heap buffer, which holds size_
 * bytes plus a NUL in capacity_ + 1 bytes. Append grows the buffer through Reserve, which copies
 * the text into a new buffer and wipes the old one before freeing it. Clear and move assignment
 * wipe all capacity_ + 1 bytes, and a move hands over the pointer and leaves the source empty.
 */
#include "service/secret_text.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace fav {

void WipeText(std::string& text) {
    // Growing within the capacity never moves the buffer.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void WipeBytes(void* bytes, std::size_t size) {
    if (bytes != nullptr && size > 0)
        OPENSSL_cleanse(bytes, size);
}

// The bytes are copied first and the source wiped after, so once this returns they exist only in
// the new buffer.
SecretText SecretText::Taking(std::string& text) {
    SecretText taken(text);
    WipeText(text);
    return taken;
}

SecretText::SecretText(SecretText&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    // Self-move is skipped, as Clear would otherwise wipe and free the very bytes about to be
    // taken.
    if (this != &other) {
        Clear();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void SecretText::Reserve(std::size_t capacity) {
    // A text with no buffer yet still gets one here, even for Reserve(0), so there is always room
    // for the NUL.
    if (capacity <= capacity_ && bytes_ != nullptr)
        return;
    char* grown = new char[capacity + 1];
    if (bytes_ != nullptr)
        std::memcpy(grown, bytes_, size_);
    grown[size_] = '\0';
    if (bytes_ != nullptr) {
        OPENSSL_cleanse(bytes_, capacity_ + 1);
        delete[] bytes_;
    }
    bytes_ = grown;
    capacity_ = capacity;
}

SecretText& SecretText::Append(std::string_view text) {
    if (text.empty())
        return *this;
    if (size_ + text.size() > capacity_ || bytes_ == nullptr)
        Reserve(std::max({size_ + text.size(), capacity_ * 2, std::size_t{31}}));
    std::memcpy(bytes_ + size_, text.data(), text.size());
    size_ += text.size();
    bytes_[size_] = '\0';
    return *this;
}

void SecretText::Clear() {
    if (bytes_ != nullptr) {
        OPENSSL_cleanse(bytes_, capacity_ + 1);
        delete[] bytes_;
    }
    bytes_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace fav
