#pragma once

#include <cstddef>
#include <string_view>

namespace fav {

// How much structure a banner page may have before the client shows it.
// Qt's rich text lays nested tables out in time that doubles with every
// level and parses deep nesting in quadratic time, and a deep enough page
// overflows the stack: a hostile service could freeze or crash the client
// with every login. A banner is a few lines of text and pictures, so these
// bounds are far above any real one.
struct BannerMarkupLimits {
    std::size_t maxNesting = 64;    // elements open inside one another
    std::size_t maxTableDepth = 4;  // tables inside tables
    std::size_t maxTables = 32;
    std::size_t maxCells = 256;
};

// Whether a banner page stays within the limits, judged from its text the
// way an HTML parser nests it (an element left open counts as open, a new
// paragraph, item, row or cell closes the one before it), before any
// rich-text parser sees it. Where in doubt it counts a level more, never
// fewer.
bool BannerMarkupWithinLimits(std::string_view html, const BannerMarkupLimits& limits = {});

}  // namespace fav
