#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fav {

// DecryptText for list texts from the network: a cipher text that does not
// decipher gives "" and is counted in `failures`, so one damaged text costs
// that text alone and never the rest of the list.
std::string DecryptListText(std::string_view cipherText, int& failures);

// The same for a whole batch under the session's key, spread over the
// machine's cores when the batch is large enough to pay for the threads.
struct DecipheredTexts {
    std::vector<std::string> plain;  // one per cipher text, in order
    std::vector<char> failed;        // non-zero where the text did not decipher
};
DecipheredTexts DecryptListTexts(const std::vector<std::string_view>& cipherTexts);

}  // namespace fav
