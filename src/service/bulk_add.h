#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// One folder or site of a favorite_bulk_add body. Its texts are cipher texts
// as the single adds send them (empty optional site texts allowed).
struct BulkAddEntry {
    // n > 0: the n-th entry of the same body (counted from 1), a folder that
    // comes before this one. 0: a folder the service holds already,
    // `parentIndex` (0 for the category's top level).
    std::size_t parentEntry = 0;
    std::int64_t parentIndex = 0;
    bool folder = false;
    std::string name, url, keyword, loginId, loginPwd;
};

// What one favorite_bulk_add may carry, as a service tells it in its
// offer header (kBulkOfferHeader): the body's bytes and its entries.
struct BulkOffer {
    std::size_t maxBytes = 0;
    std::size_t maxItems = 0;
};

// The reference service's bounds: a body stays well inside what the front
// buffers of one client's unfinished requests, and its transaction short.
inline constexpr BulkOffer kServiceBulkOffer{std::size_t{1} << 20, 5000};

// "<bytes> <items>"; ParseBulkOffer reads it back, nothing for anything else
// (a header of a later form is then as if none came).
std::string BulkOfferText(const BulkOffer& offer);
std::optional<BulkOffer> ParseBulkOffer(std::string_view text);

// A body is one line an entry, each ended by a line feed:
//   F,<parent>,<name>
//   S,<parent>,<name>,<url>,<keyword>,<login id>,<login pwd>
// where <parent> is "#n" for the n-th entry of the body or the index of a
// folder the service holds (0: the top level). Cipher texts are base64url,
// so no comma or line feed can break a line.
void AppendBulkLine(std::string& body, const BulkAddEntry& entry);
// The bytes AppendBulkLine adds for `entry`.
std::size_t BulkLineBytes(const BulkAddEntry& entry);

// The entries a sender puts into one bulk: the offer's bound or its own
// (`wanted`) where that is less, never none.
std::size_t BulkEntriesAtMost(const BulkOffer& offer, std::size_t wanted);
// Whether a bulk of `entries` entries in `bodyBytes` must go before `next`
// is appended: it holds `maxEntries` already, or `next` would take its body
// past the offer's bytes. An empty bulk always takes the next entry.
bool BulkFullFor(const BulkOffer& offer, std::size_t maxEntries, std::size_t entries,
                 std::size_t bodyBytes, const BulkAddEntry& next);

// Reads a body's lines into `out`: each line's shape and its parent (an
// index, or an earlier folder of the body). The values themselves are left to the
// service's checks. False with the reason (naming the line, never a value)
// for anything else.
bool ParseBulkBody(std::string_view body, std::vector<BulkAddEntry>& out, std::string& why);

// The answer to a stored bulk: "OK", then the new index of every entry in
// the body's order, one a line.
std::string BulkAnswerText(const std::vector<std::int64_t>& indexes);
// The indexes of such an answer when it holds exactly `expected` of them;
// nothing for a refusal or any other text.
std::optional<std::vector<std::int32_t>> ParseBulkAnswer(std::string_view answer,
                                                         std::size_t expected);

// The request's URL: its key covers the body through the body's MD5, so
// the body goes with it as a POST body and no other body can.
std::string BulkAddUrl(std::string_view baseUrl, std::string_view userId, std::int32_t category,
                       std::string_view body);

}  // namespace fav
