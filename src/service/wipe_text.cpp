#include "service/wipe_text.h"

#include <openssl/crypto.h>

namespace fav {

void WipeText(std::string& text) {
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace fav
