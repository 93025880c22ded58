#include "server/protocol/service.h"

namespace fav::server {

void FavoriteService::WarmAfter(const CheckedRequest& request, const Answer& answer) {
    if (answer.status != 200)
        return;
    switch (request.operation->op) {
        case Op::LoginCheck:
            // The client's next steps are category_list and the first
            // category's list: start on them now.
            if (answer.body == kAnswerOk)
                warmer_->Schedule(request.userId, std::chrono::milliseconds(0));
            return;
        case Op::GetCategoryList:
            warmer_->Schedule(request.userId, std::chrono::milliseconds(0));
            return;
        case Op::FavoriteFolderAdd:
        case Op::FavoriteSiteAdd:
        case Op::FavoriteSiteEdit:
        case Op::FavoriteRename:
        case Op::FavoriteRemove:
        case Op::FavoriteMove:
        case Op::FavoriteMoveTo:
        case Op::FavoriteSetPos:
        case Op::SetFolderOpen:
        case Op::SetFolderClose:
        case Op::FavoriteBulkAdd:
            // The change dropped a cached list; render it again once the
            // burst of changes it may belong to is over.
            warmer_->Schedule(request.userId, config_.rewarmDelay);
            return;
        default:
            return;
    }
}

void FavoriteService::WarmLists(const std::string& user) {
    std::vector<CategoryRow> categories;
    if (storage_.ListCategories(user, categories).code != StoreCode::Ok)
        return;
    // In the order of the category list: the client loads the first one
    // after a login. A list still cached costs only the look-up.
    for (const CategoryRow& category : categories) {
        std::shared_ptr<const std::string> list;
        storage_.FavoriteList(user, category.idx, false, list);
    }
}

}  // namespace fav::server
