/*
 * Copies the name and swaps each of the eight listed ASCII characters for an underscore, byte by
 * byte, so multi-byte UTF-8 sequences pass through untouched.
 */
#include "model/file_name.h"

namespace fav {

std::string CleanFileName(std::string_view name) {
    std::string cleaned(name);
    for (char& c : cleaned) {
        switch (c) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '"':
            case '>':
            case '<':
            case '|':
                c = '_';
                break;
            default:
                break;
        }
    }
    return cleaned;
}

}  // namespace fav
