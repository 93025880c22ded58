/*
 * Answers a posted bulk add. The body must stay within the byte limit and match the digest the
 * query carries. It must then parse, stay within the item limit, and pass UnfitEntry's checks on
 * each text. Only then are all entries stored in one AddBulk call. A refusal at any step stores
 * nothing, and a success answers the new indexes in the order they come back.
 */
#include <optional>

#include "exchange/text_encoding.h"
#include "server/protocol/answers.h"
#include "server/protocol/service.h"
#include "service/bulk_add.h"
#include "service/cipher.h"
#include "service/md5.h"

namespace fav::server {
namespace {

// The checks a single add's query values get, for every text of every
// entry: the cipher's shape within its size, a name present, and each text
// deciphering under the id's key (a name to some text). Returns why, naming
// the entry and the field, never a value; "" when all pass.
std::string UnfitEntry(const std::vector<BulkEntry>& entries, const std::string& userId,
                       const ValueLimits& limits) {
    // The key is derived at most once per request, and only when a non-empty text has to be
    // deciphered.
    std::optional<TextDecipher> decipher;
    std::string plain;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SiteTexts& t = entries[i].texts;
        // The five texts are checked in this order, and the first failure ends the whole check;
        // entries are numbered from 1 in the message.
        const std::pair<const char*, const std::string*> fields[] = {
            {"name", &t.name},          {"url", &t.url},
            {"keyword", &t.keyword},    {"login_id", &t.loginId},
            {"login_pwd", &t.loginPwd},
        };
        for (const auto& [field, text] : fields) {
            const std::string where = "entry " + std::to_string(i + 1) + " " + field;
            // Compares addresses, not contents, so it only picks out the name field itself.
            const bool isName = text == &t.name;
            // The size is checked before emptiness and cipher shape, so an oversized text is
            // reported as oversized even if it is also malformed.
            if (text->size() > limits.maxCipherChars)
                return "oversized " + where;
            if (text->empty()) {
                if (isName)
                    return "empty " + where;
                continue;
            }
            if (!IsCipherText(*text))
                return "bad value for " + where;
            // Every text after the first non-empty one reuses the same decipher.
            if (!decipher)
                decipher.emplace(DeriveSessionKey(userId));
            try {
                decipher->DecryptInto(*text, plain);
            } catch (const CipherError&) {
                return where + " does not decipher under the id's key";
            }
            if (isName && (plain.empty() || !IsValidUtf8(plain)))
                return where + " deciphers to no name";
        }
    }
    return {};
}

}  // namespace

Answer FavoriteService::BulkAdd(const CheckedRequest& r, const RequestContext& context) {
    const std::string_view body = context.body;
    // The size is checked before the digest, so a body over the limit is never hashed.
    if (body.size() > config_.bulk.maxBytes)
        return Error(413, "bulk body over the limit");
    // The key covers the digest, the digest the body.
    if (Md5Hex(body) != r.Text("digest"))
        return Error(400, "bulk body does not match its digest");
    std::vector<BulkAddEntry> parsed;
    std::string why;
    if (!ParseBulkBody(body, parsed, why))
        return Error(400, "bulk " + why);
    // The count is only known after parsing, so an oversized list is still parsed in full before
    // it is refused.
    if (parsed.size() > config_.bulk.maxItems)
        return Error(413, "bulk entries over the limit");
    std::vector<BulkEntry> entries;
    entries.reserve(parsed.size());
    for (BulkAddEntry& entry : parsed) {
        // The strings are moved out of parsed, which is not read again.
        entries.push_back({entry.parentEntry,
                           entry.parentIndex,
                           entry.folder,
                           {std::move(entry.name), std::move(entry.url), std::move(entry.keyword),
                            std::move(entry.loginId), std::move(entry.loginPwd)}});
    }
    if (const std::string unfit = UnfitEntry(entries, r.userId, config_.limits); !unfit.empty())
        return Error(400, "bulk " + unfit);
    std::vector<std::int64_t> indexes;
    const StoreResult result = storage_.AddBulk(r.userId, r.Number("category"), entries, indexes);
    // On failure no body is built, and FromStore gives the refusal its status and words.
    if (result.code != StoreCode::Ok)
        return FromStore(result, {});
    Answer answer = FromStore(result, BulkAnswerText(indexes));
    // Overrides the note FromStore copied from the body, so the log records only the entry count.
    answer.note = "bulk of " + std::to_string(indexes.size());
    return answer;
}

}  // namespace fav::server
