#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fav {

// Overwrites a text that held a secret before its memory is given back, in a
// way the compiler may not leave out, its whole buffer up to the capacity
// (a text that was longer before, or one moved away, left bytes behind its
// end); the text is empty afterwards. For the std::string a library hands
// over; a secret the program keeps lives in a SecretText.
void WipeText(std::string& text);
// The same for bytes of any kind.
void WipeBytes(void* bytes, std::size_t size);

// A password or a token: a buffer of its own on the heap (never inside the
// object, so a move leaves no short secret behind), wiped when the text
// goes, when it is cleared, when it grows into a new buffer (the old one is
// wiped before it is freed) and when it is moved from. It is never copied
// without saying so (Clone), and always ends in a NUL for C interfaces.
class SecretText final {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) { Append(text); }
    // Takes the bytes of `text` and wipes it.
    static SecretText Taking(std::string& text);
    ~SecretText() { Clear(); }

    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText Clone() const { return SecretText(View()); }

    std::string_view View() const { return {bytes_ != nullptr ? bytes_ : "", size_}; }
    const char* CStr() const { return bytes_ != nullptr ? bytes_ : ""; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Room for `capacity` bytes without another buffer.
    void Reserve(std::size_t capacity);
    SecretText& Append(std::string_view text);
    SecretText& Append(char c) { return Append(std::string_view(&c, 1)); }
    // Wipes and frees the buffer.
    void Clear();

    bool operator==(std::string_view text) const { return View() == text; }

private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // without the NUL
};

}  // namespace fav
