#pragma once

#include <string_view>
#include <vector>

namespace fav {

// Splits at every separator, keeping every piece (empty ones too) as views
// into `text`; an empty text gives one empty piece. `pieces` is reused so a
// loop over many lines allocates once.
inline void SplitInto(std::string_view text, char separator,
                      std::vector<std::string_view>& pieces) {
    pieces.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    SplitInto(text, separator, pieces);
    return pieces;
}

}  // namespace fav
