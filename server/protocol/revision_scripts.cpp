// The scripts that tell a PC what changed: the category list with its
// revisions' trailer, and the held watch.
#include <string>
#include <vector>

#include "model/category_list.h"
#include "server/protocol/answers.h"
#include "server/protocol/service.h"

namespace fav::server {

Answer FavoriteService::CategoryList(const CheckedRequest& r) {
    std::vector<CategoryRow> rows;
    AccountState account;
    const StoreResult result = storage_.ListCategories(r.userId, rows, &account);
    if (result.code != StoreCode::Ok)
        return FromStore(result, {});
    std::vector<CategoryLine> lines;
    lines.reserve(rows.size());
    for (const CategoryRow& row : rows)
        lines.push_back({row.idx, row.name, row.nameRevision, row.contentRevision});
    return Text(200,
                WriteCategoryList(lines, {account.revision, account.categoriesRevision,
                                          account.protectionRevision, account.protectionCheck}),
                "OK " + std::to_string(rows.size()) + " categories");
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
    if (current.code != StoreCode::Ok || current.revision > since || !held) {
        if (held)
            held->Cancel();
        Answer now =
            FromStore(current, std::string(kAnswerOk) + "," + std::to_string(current.revision));
        now.revision = 0;  // a read: no change to name
        return now;
    }
    held->Settle(current.revision);
    Answer answer;
    answer.held = std::move(held);
    answer.note = "held";
    return answer;
}

}  // namespace fav::server
