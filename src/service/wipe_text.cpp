#include "service/wipe_text.h"

#include <openssl/crypto.h>

namespace fav {

void WipeText(std::string& text) {
    // The whole buffer: a text that was longer before, or was moved away
    // (a short one stays in the object's own buffer), left bytes behind its
    // end. Growing within the capacity never moves the buffer.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace fav
