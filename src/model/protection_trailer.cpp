/*
 * Finds the protection trailer in a category list answer. Only answers starting "OK" are searched,
 * and only the first line starting "REV," counts. That line must have exactly five fields: three
 * non-negative whole-number revisions and a valid check text. Otherwise the answer is treated as
 * having no trailer.
 */
#include "model/protection_trailer.h"

#include <charconv>
#include <vector>

#include "model/text_split.h"
#include "vault/protection_check.h"

namespace fav {
namespace {

constexpr std::size_t kTrailerFields = 5;

// The whole field must be decimal digits: "12" gives 12, while "12a", "" and "-3" give none.
std::optional<std::int64_t> Revision(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<AccountProtection> ProtectionTrailerOf(std::string_view answer) {
    if (!answer.starts_with("OK"))
        return std::nullopt;
    // A category line starts with its index, so no line but the trailer
    // starts with "REV,".
    std::vector<std::string_view> fields;
    for (std::string_view line : SplitAt(answer, '\n')) {
        // A trailing carriage return is cut, so answers with CRLF line ends match and the check
        // field does not keep '\r'.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.starts_with("REV,"))
            continue;
        SplitInto(line, ',', fields);
        // A malformed first trailer gives none. No later line is tried.
        if (fields.size() != kTrailerFields)
            return std::nullopt;
        const std::optional<std::int64_t> revision = Revision(fields[3]);
        // The account and category list revisions are checked only for their form. The protection
        // revision and the check are kept.
        if (!revision || !Revision(fields[1]) || !Revision(fields[2]) ||
            !IsProtectionCheckText(fields[4]))
            return std::nullopt;
        return AccountProtection{*revision, std::string(fields[4])};
    }
    return std::nullopt;
}

}  // namespace fav
