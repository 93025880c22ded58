// The scripts that tell a PC what changed: the category list with its
// revisions' trailer, and the held watch.
#include <string>
#include <vector>

#include "model/category_list.h"
#include "server/protocol/service.h"

namespace fav::server {

Answer FavoriteService::CategoryList(const CheckedRequest& r) {
    std::vector<CategoryRow> rows;
    AccountState account;
    const StoreResult result = storage_.ListCategories(r.userId, rows, &account);
    Answer answer;
    if (result.code != StoreCode::Ok) {
        answer.status = result.code == StoreCode::NoUser ? 403 : 404;
        answer.body = std::string(kAnswerError) + " " + result.detail;
        answer.note = answer.body;
        return answer;
    }
    std::vector<CategoryLine> lines;
    lines.reserve(rows.size());
    for (const CategoryRow& row : rows)
        lines.push_back({row.idx, row.name, row.nameRevision, row.contentRevision});
    answer.body = WriteCategoryList(lines, {account.revision, account.categoriesRevision,
                                            account.protectionRevision, account.protectionCheck});
    answer.note = "OK " + std::to_string(rows.size()) + " categories";
    return answer;
}

Answer FavoriteService::Watch(const CheckedRequest& r, const RequestContext& context) {
    const std::int64_t since = r.Number("since");
    // Parked before the revision is read, so a change committed between the
    // two wakes it instead of going unseen.
    std::shared_ptr<HeldAnswer> held;
    if (context.canHold) {
        held = watchers_.Hold(r.userId, since, HeldAnswer::Clock::now() + config_.watchHold);
    }
    const StoreResult current = storage_.AccountRevision(r.userId);
    Answer answer;
    if (current.code != StoreCode::Ok) {
        if (held)
            held->Cancel();
        answer.status = 403;
        answer.body = std::string(kAnswerError) + " " + current.detail;
        answer.note = answer.body;
        return answer;
    }
    if (current.revision > since || !held) {
        if (held)
            held->Cancel();
        answer.body = std::string(kAnswerOk) + "," + std::to_string(current.revision);
        answer.note = answer.body;
        return answer;
    }
    held->Settle(current.revision);
    answer.held = std::move(held);
    answer.note = "held";
    return answer;
}

}  // namespace fav::server
