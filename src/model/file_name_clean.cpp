#include "model/file_name_clean.h"

namespace fav {

std::string CleanFileName(std::string_view text) {
    std::string cleaned(text);
    // Every character replaced is ASCII, so no byte of a UTF-8 sequence can
    // be mistaken for one.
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
