#pragma once

#include <string>
#include <string_view>

namespace fav {

// DecryptText for list texts from the network: a cipher text that does not
// decipher gives "" and is counted in `failures`, so one damaged text costs
// that text alone and never the rest of the list.
std::string DecryptListText(std::string_view cipherText, int& failures);

}  // namespace fav
