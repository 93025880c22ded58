/*
 * Reads and writes the service's category list answer. ParseCategoryList checks for an "OK" answer
 * and reads the count from the second line. It turns each of the next count lines into a tab,
 * deciphering names under the given key and counting those that fail. It then reads the revision
 * trailer and resolves the tab to select. WriteCategoryList builds the same format, optionally
 * followed by the account line and one revision line per category, which the trailer reader
 * consumes.
 */
#include "model/category_list.h"

#include <unordered_set>

#include "model/node_keys.h"
#include "model/string_hash.h"
#include "model/text_split.h"
#include "service/cipher.h"
#include "service/operations.h"
#include "service/safe_to_long.h"
#include "service/session_state.h"

namespace fav {

CategoryList ParseCategoryList(std::string_view answer, std::int32_t select) {
    // The session's key is read at call time, so this overload needs the session to hold its key
    // already.
    return ParseCategoryList(answer, select, Session().SessionCipherKey);
}

CategoryList ParseCategoryList(std::string_view answer, std::int32_t select,
                               std::string_view keyText) {
    CategoryList list;
    if (answer.size() < 2 || !IsOkAnswer(answer))
        return list;
    const std::vector<std::string_view> lines = SplitAt(answer, '\n');
    if (lines.size() < 2)
        return list;

    // A count of 0 ends the parse here with no tabs and no revisions.
    const std::int32_t count = SafeToLong(lines[1]);
    if (count == 0) {
        list.status = CategoryListStatus::NoCount;
        return list;
    }

    std::unordered_set<std::string, StringHash, std::equal_to<>> keysShown;
    std::vector<std::string_view> fields;
    TextDecipher decipher(keyText);
    // A name that does not decipher costs that name alone: the tab shows "".
    auto name = [&](std::string_view cipherText) {
        try {
            return decipher.Decrypt(cipherText);
        } catch (const CipherError&) {
            ++list.undecipherableNames;  // the caller sees the count
            return std::string();
        }
    };
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::size_t lineNumber = static_cast<std::size_t>(i) + 1;
        if (lineNumber >= lines.size()) {
            // The tabs read so far stay in the list, but selectedKey stays empty and no revisions
            // are read.
            list.status = CategoryListStatus::Truncated;
            return list;
        }
        SplitInto(lines[lineNumber], ',', fields);
        // The default selection comes from the first line before its field count is checked, so a
        // malformed first line still sets it.
        if (i == 1 && select == 0)
            select = SafeToLong(fields[0]);
        if (fields.size() != 2)
            continue;
        std::string key = CategoryKey(fields[0]);
        // The first line with a given index wins; later lines with the same index are dropped.
        if (!keysShown.insert(key).second)
            continue;
        list.tabs.push_back({std::move(key), name(fields[1])});
    }
    list.status = CategoryListStatus::Complete;
    if (count > 0)
        list.revisions = ParseCategoryListRevisions(lines, static_cast<std::size_t>(count) + 2);
    if (select > 0) {
        std::string key = CategoryKey(select);
        // Only an index that produced a tab can be selected; any other index leaves selectedKey
        // empty.
        if (keysShown.contains(key))
            list.selectedKey = std::move(key);
    }
    return list;
}

std::string WriteCategoryList(std::span<const CategoryLine> categories) {
    std::string out(kAnswerOk);
    out += '\n';
    out += std::to_string(categories.size());
    for (const CategoryLine& category : categories) {
        out += '\n';
        out += std::to_string(category.idx);
        out += ',';
        out += category.name;
    }
    return out;
}

std::string WriteCategoryList(std::span<const CategoryLine> categories,
                              const AccountRevisionLine& account) {
    std::string out = WriteCategoryList(categories);
    out += '\n';
    out += kAccountRevisionTag;
    // The account line lists the account, category-list and protection revisions in that order,
    // then the check text, which is empty when protection is off.
    for (const std::int64_t revision :
         {account.revision, account.categoriesRevision, account.protectionRevision}) {
        out += ',';
        out += std::to_string(revision);
    }
    out += ',';
    out += account.protectionCheck;
    // One revision line per category, in the same order as the category lines above.
    for (const CategoryLine& category : categories) {
        out += '\n';
        out += kCategoryRevisionTag;
        for (const std::int64_t number :
             {category.idx, category.nameRevision, category.contentRevision}) {
            out += ',';
            out += std::to_string(number);
        }
    }
    return out;
}

}  // namespace fav
