#include "service/md5.h"

#include <openssl/evp.h>

#include <memory>

#include "service/code_page.h"
#include "service/wipe_text.h"

namespace fav {

std::string Md5Hex(std::string_view text) {
    // Most texts are ASCII, which the code page leaves as it is. A key's
    // text holds the request's values (password cipher texts among them), so
    // a converted copy is wiped.
    const bool ascii = IsAscii(text);
    std::string converted = ascii ? std::string() : Utf8ToCp949(text);
    const std::string_view bytes = ascii ? text : std::string_view(converted);
    struct Wiped {
        std::string& text;
        ~Wiped() { WipeText(text); }
    } wiped{converted};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace fav
