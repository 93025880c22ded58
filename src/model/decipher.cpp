#include "model/decipher.h"

#include "service/cipher.h"

namespace fav {

std::string DecryptListText(std::string_view cipherText, int& failures) {
    try {
        return DecryptText(cipherText);
    } catch (const CipherError&) {
        ++failures;  // reported to the caller through the count
        return {};
    }
}

}  // namespace fav
