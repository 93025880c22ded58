/*
 * Writes and reads a bulk add: the offer of limits, the body of one line per entry, and the answer
 * of new indexes. A sender caps the batch with BulkEntriesAtMost, asks BulkFullFor before each
 * entry and appends it with AppendBulkLine, whose length BulkLineBytes must match exactly.
 * ParseBulkBody reads the body back, and ParseBulkAnswer wants one index per entry sent.
 */
#include "service/bulk_add.h"

#include <algorithm>
#include <charconv>

#include "service/md5.h"
#include "service/operations.h"

namespace fav {
namespace {

bool ReadSize(std::string_view text, std::size_t& value) {
    // At most 12 digits, so the value fits; from_chars takes no sign for an unsigned type, and the
    // end check refuses trailing text.
    if (text.empty() || text.size() > 12)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The comma-separated fields of one line.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    // Always yields at least one field: a line without commas yields itself, and "a,,b" yields a,
    // an empty field and b.
    while (true) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

std::string ParentField(const BulkAddEntry& entry) {
    // A reference to an earlier folder of the body takes precedence: parentEntry 3 writes "#3".
    return entry.parentEntry > 0 ? "#" + std::to_string(entry.parentEntry)
                                 : std::to_string(entry.parentIndex);
}

// "#n" naming an earlier folder of the body, or a plain index.
bool ReadParent(std::string_view field, std::size_t number, const std::vector<BulkAddEntry>& before,
                BulkAddEntry& entry) {
    if (field.starts_with('#')) {
        std::size_t ref = 0;
        if (!ReadSize(field.substr(1), ref) || ref == 0 || ref >= number || !before[ref - 1].folder)
            return false;
        entry.parentEntry = ref;
        return true;
    }
    std::size_t index = 0;
    if (field.size() > 10 || !ReadSize(field, index) || index > 0x7fffffff)
        return false;
    entry.parentIndex = static_cast<std::int64_t>(index);
    return true;
}

}  // namespace

std::string BulkOfferText(const BulkOffer& offer) {
    return std::to_string(offer.maxBytes) + " " + std::to_string(offer.maxItems);
}

std::optional<BulkOffer> ParseBulkOffer(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // Splits at the first space, so a second space makes ReadSize fail; "65536 500" gives 65536
    // bytes and 500 items, and zero in either is refused.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    BulkOffer offer;
    if (!ReadSize(text.substr(0, space), offer.maxBytes) ||
        !ReadSize(text.substr(space + 1), offer.maxItems) || offer.maxBytes == 0 ||
        offer.maxItems == 0)
        return std::nullopt;
    return offer;
}

void AppendBulkLine(std::string& body, const BulkAddEntry& entry) {
    body += entry.folder ? "F," : "S,";
    body += ParentField(entry);
    body += ',';
    body += entry.name;
    if (!entry.folder) {
        for (const std::string* text :
             {&entry.url, &entry.keyword, &entry.loginId, &entry.loginPwd}) {
            body += ',';
            body += *text;
        }
    }
    body += '\n';
}

std::size_t BulkLineBytes(const BulkAddEntry& entry) {
    // Two bytes for the type and comma, one for the comma after the parent, one for the line feed,
    // four more commas for a site: a folder with index 0 named News gives 3 + 1 + 4 + 1 = 9, the
    // length of "F,0,News\n".
    std::size_t bytes = 3 + ParentField(entry).size() + entry.name.size() + 1;
    if (!entry.folder)
        bytes += 4 + entry.url.size() + entry.keyword.size() + entry.loginId.size() +
                 entry.loginPwd.size();
    return bytes;
}

std::size_t BulkEntriesAtMost(const BulkOffer& offer, std::size_t wanted) {
    // At least one entry, even when wanted is 0.
    return std::max<std::size_t>(1, std::min(offer.maxItems, wanted));
}

bool BulkFullFor(const BulkOffer& offer, std::size_t maxEntries, std::size_t entries,
                 std::size_t bodyBytes, const BulkAddEntry& next) {
    // The first entry always goes in, even one alone over maxBytes, so a batch is never empty.
    return entries > 0 &&
           (entries >= maxEntries || bodyBytes + BulkLineBytes(next) > offer.maxBytes);
}

bool ParseBulkBody(std::string_view body, std::vector<BulkAddEntry>& out, std::string& why) {
    out.clear();
    std::size_t number = 0;
    while (!body.empty()) {
        ++number;
        const std::size_t end = body.find('\n');
        // Every line, the last included, must end in a line feed.
        if (end == std::string_view::npos) {
            why = "line " + std::to_string(number) + " has no line end";
            return false;
        }
        const std::string_view line = body.substr(0, end);
        body.remove_prefix(end + 1);
        const std::vector<std::string_view> fields = Fields(line);
        BulkAddEntry entry;
        entry.folder = fields[0] == "F";
        const std::size_t expected = entry.folder ? 3 : 7;
        if ((!entry.folder && fields[0] != "S") || fields.size() != expected) {
            why = "line " + std::to_string(number) + " is no folder or site";
            return false;
        }
        if (!ReadParent(fields[1], number, out, entry)) {
            why = "line " + std::to_string(number) + " names no parent";
            return false;
        }
        entry.name = fields[2];
        if (!entry.folder) {
            entry.url = fields[3];
            entry.keyword = fields[4];
            entry.loginId = fields[5];
            entry.loginPwd = fields[6];
        }
        out.push_back(std::move(entry));
    }
    if (out.empty()) {
        why = "no entry";
        return false;
    }
    return true;
}

std::string BulkAnswerText(const std::vector<std::int64_t>& indexes) {
    std::string text(kAnswerOk);
    text.reserve(indexes.size() * 8 + 2);
    for (const std::int64_t index : indexes) {
        text += '\n';
        text += std::to_string(index);
    }
    return text;
}

std::optional<std::vector<std::int32_t>> ParseBulkAnswer(std::string_view answer,
                                                         std::size_t expected) {
    if (!answer.starts_with(kAnswerOk))
        return std::nullopt;
    answer.remove_prefix(kAnswerOk.size());
    std::vector<std::int32_t> indexes;
    indexes.reserve(expected);
    while (!answer.empty()) {
        // Carriage returns are skipped, so "\r\n" line ends pass: the prefix then "\n5\r\n7" with
        // expected 2 yields 5 and 7.
        if (answer.front() == '\r') {
            answer.remove_prefix(1);
            continue;
        }
        if (answer.front() != '\n')
            return std::nullopt;
        answer.remove_prefix(1);
        const std::size_t end = std::min(answer.find_first_of("\r\n"), answer.size());
        std::int32_t index = 0;
        const auto [at, ec] = std::from_chars(answer.data(), answer.data() + end, index);
        if (ec != std::errc() || at != answer.data() + end || index <= 0)
            return std::nullopt;
        indexes.push_back(index);
        answer.remove_prefix(end);
    }
    // Fewer or more indexes than entries sent refuses the whole answer.
    if (indexes.size() != expected)
        return std::nullopt;
    return indexes;
}

std::string BulkAddUrl(std::string_view baseUrl, std::string_view userId, std::int32_t category,
                       std::string_view body) {
    // The URL carries the category and the MD5 hex of the body, not the body itself.
    return BuildRequestUrl(baseUrl, Op::FavoriteBulkAdd, userId,
                           {std::to_string(category), Md5Hex(body)});
}

}  // namespace fav
