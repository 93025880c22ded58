#include "model/decipher.h"

#include <algorithm>
#include <thread>

#include "service/cipher.h"
#include "service/session_state.h"

namespace fav {
namespace {

// Below this a thread costs more than it saves.
constexpr std::size_t kTextsPerThread = 4096;

// Each range keys a cipher of its own: a keyed cipher is not shared between
// threads.
void DecryptRange(const std::string& keyText, const std::vector<std::string_view>& in,
                  DecipheredTexts& out, std::size_t begin, std::size_t end) {
    TextDecipher decipher(keyText);
    for (std::size_t i = begin; i < end; ++i) {
        try {
            out.plain[i] = decipher.Decrypt(in[i]);
        } catch (const CipherError&) {
            out.failed[i] = 1;  // reported to the caller through the flags
        }
    }
}

}  // namespace

std::string DecryptListText(std::string_view cipherText, int& failures) {
    try {
        return DecryptText(cipherText);
    } catch (const CipherError&) {
        ++failures;  // reported to the caller through the count
        return {};
    }
}

DecipheredTexts DecryptListTexts(const std::vector<std::string_view>& cipherTexts) {
    DecipheredTexts out;
    const std::size_t count = cipherTexts.size();
    out.plain.resize(count);
    out.failed.assign(count, 0);
    const std::string keyText = Session().SessionCipherKey;

    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min(cores, std::max<std::size_t>(1, count / kTextsPerThread));
    if (threads <= 1) {
        DecryptRange(keyText, cipherTexts, out, 0, count);
        return out;
    }
    // Each thread writes its own slice of the preallocated vectors.
    std::vector<std::jthread> workers;
    const std::size_t slice = (count + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t begin = std::min(count, t * slice);
        const std::size_t end = std::min(count, begin + slice);
        workers.emplace_back(
            [&, begin, end] { DecryptRange(keyText, cipherTexts, out, begin, end); });
    }
    DecryptRange(keyText, cipherTexts, out, 0, std::min(count, slice));
    workers.clear();  // joins: every slice is written before `out` leaves
    return out;
}

}  // namespace fav
