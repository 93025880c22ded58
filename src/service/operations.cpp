#include "service/operations.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "service/safe_to_long.h"
#include "service/url_encode.h"

namespace fav {
namespace {

const std::array<OperationSpec, 30>& Catalogue() {
    static const std::array<OperationSpec, 30> table{{
        {Op::LoginCheck, "login_check", {"id", "pwd"}, {"pwd"}, "emqpqtsqvn"},
        {Op::AddUser, "add_user", {"id", "pwd"}, {"pwd"}, "vzyiwnb"},
        {Op::GetCategoryList, "get_category_list", {"id"}, {}, "categorylist"},
        {Op::CheckCategoryExist,
         "check_category_exist",
         {"id", "category"},
         {"category"},
         "checkcategory"},
        {Op::AddCategory, "add_category", {"id", "category"}, {"category"}, "addcategory"},
        {Op::RenameCategory,
         "rename_category",
         {"id", "idx", "category"},
         {"idx", "category"},
         "renamecategory"},
        {Op::RemoveCategory, "favorite_remove_category", {"id", "idx"}, {"idx"}, "removecategory"},
        {Op::FavoriteList, "favorite_list", {"id", "category"}, {"category"}, "favlist"},
        {Op::FavoriteCheckExist,
         "favorite_check_exist",
         {"id", "category", "parent", "name"},
         {"category"},
         "check"},
        {Op::FavoriteFolderAdd,
         "favorite_folder_add",
         {"id", "category", "parent", "name"},
         {"category"},
         "folderadd"},
        {Op::FavoriteSiteAdd,
         "favorite_site_add",
         {"id", "category", "parent", "name", "url", "keyword", "login_id", "login_pwd"},
         {"category"},
         "siteadd"},
        {Op::FavoriteSiteEdit,
         "favorite_site_edit",
         {"idx", "id", "category", "parent", "name", "url", "keyword", "login_id", "login_pwd"},
         {"category"},
         "siteedit"},
        {Op::FavoriteRename, "favorite_rename", {"id", "idx", "name"}, {"idx"}, "rename"},
        {Op::FavoriteRemove, "favorite_remove", {"id", "category", "idx"}, {"category"}, "remove"},
        {Op::FavoriteMove, "favorite_move", {"id", "category", "idx", "pos"}, {"category"}, "move"},
        {Op::FavoriteSetPos,
         "favorite_set_pos",
         {"id", "category", "idx", "pos"},
         {"category"},
         "setpos"},
        {Op::SetFolderOpen, "set_folder_open", {"id", "idx"}, {"idx"}, "folderopen"},
        {Op::SetFolderClose, "set_folder_close", {"id", "idx"}, {"idx"}, "folderclose"},
        {Op::FavoriteSetSortno, "favorite_set_sortno", {"id", "category"}, {}, ""},
        {Op::GetLists, "get_lists", {"assort"}, {}, ""},
        {Op::Logout, "logout", {"id"}, {}, "logout"},
        {Op::Watch, "watch", {"id", "since"}, {"since"}, "watch"},
        {Op::SetProtection, "set_protection", {"id", "check"}, {"check"}, "protection"},
        {Op::ChangePassword,
         "change_password",
         {"id", "pwd", "newpwd"},
         {"pwd", "newpwd"},
         "changepassword"},
        {Op::SessionList, "session_list", {"id"}, {}, "sessionlist"},
        {Op::EndSession, "end_session", {"id", "session"}, {"session"}, "endsession"},
        {Op::EndOtherSessions, "end_other_sessions", {"id"}, {}, "endothersessions"},
        {Op::DeleteAccount, "delete_account", {"id", "pwd"}, {"pwd"}, "deleteaccount"},
        {Op::FavoriteMoveTo,
         "favorite_move_to",
         {"id", "category", "idx", "to", "pos"},
         {"category", "to"},
         "moveto"},
        // The key covers the body through its digest, so no other body can
        // go with it.
        {Op::FavoriteBulkAdd,
         "favorite_bulk_add",
         {"id", "category", "digest"},
         {"category", "digest"},
         "bulkadd"},
    }};
    return table;
}

}  // namespace

std::span<const OperationSpec> AllOperations() {
    return Catalogue();
}

const OperationSpec& Describe(Op op) {
    for (const OperationSpec& operation : Catalogue()) {
        if (operation.op == op)
            return operation;
    }
    throw std::logic_error("operation missing from the catalogue");
}

bool ChangesStoredData(Op op) {
    switch (op) {
        // A login is a read for the transport, though the service counts a
        // failed one against password guessing. That count guards no stored
        // data: libcurl's own re-send of a login whose kept connection died
        // before any answer byte at worst counts one failure twice, or finds
        // the first check still running and is refused like a throttled
        // login ("로그인을 실패 하였습니다", and the user tries again); a right
        // password answers "OK" again. As a read it may take the connection
        // the start-up left, up to 30 s old, instead of setting up a new one
        // each time the user took longer than 2 s to type the password.
        case Op::LoginCheck:
        case Op::GetCategoryList:
        case Op::CheckCategoryExist:
        case Op::FavoriteList:
        case Op::FavoriteCheckExist:
        case Op::GetLists:
        case Op::Watch:
        case Op::SessionList:
            return false;
        // Ending a session twice ends it once.
        case Op::Logout:
            return false;
        case Op::AddUser:
        case Op::AddCategory:
        case Op::RenameCategory:
        case Op::RemoveCategory:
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
        case Op::FavoriteSetSortno:
        case Op::SetProtection:
        case Op::ChangePassword:
        case Op::DeleteAccount:
        // Sent again, an end of every other session would also end the
        // sessions started since the user asked.
        case Op::EndSession:
        case Op::EndOtherSessions:
        case Op::FavoriteBulkAdd:
            return true;
    }
    return true;  // an operation added without a decision is treated as the riskier kind
}

bool MayChangeStoredData(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    path.remove_prefix(std::min(path.size(), path.rfind('/') + 1));
    if (path == kVersionFile || path == kBannerFile)
        return false;
    const OperationSpec* operation = FindOperation(path);
    return operation == nullptr || ChangesStoredData(operation->op);
}

const OperationSpec* FindOperation(std::string_view script) {
    if (script.ends_with(kScriptExtension))
        script.remove_suffix(kScriptExtension.size());
    for (const OperationSpec& operation : Catalogue()) {
        if (operation.script == script)
            return &operation;
    }
    return nullptr;
}

std::string BuildRequestUrl(std::string_view baseUrl, Op op, std::string_view userId,
                            const std::vector<std::string>& values, bool onlyFolder) {
    const OperationSpec& operation = Describe(op);
    // Room for the whole URL at once: a buffer outgrown and given back would
    // keep the values written so far (cipher texts of passwords) unwiped.
    std::size_t size = baseUrl.size() + operation.script.size() + kScriptExtension.size() +
                       kOnlyFolderSuffix.size() + 3 * userId.size() + 64;
    for (std::string_view key : operation.queryKeys)
        size += key.size() + 2;
    for (const std::string& value : values)
        size += value.size();
    std::string url;
    url.reserve(size);
    url += baseUrl;
    url += operation.script;
    url += kScriptExtension;
    char separator = '?';
    std::size_t next = 0;
    for (std::string_view key : operation.queryKeys) {
        url += separator;
        separator = '&';
        url += key;
        url += '=';
        if (key == "id") {
            url += URLEncode(userId);
        } else {
            if (next >= values.size())
                throw std::invalid_argument("too few request values");
            url += values[next++];
        }
    }
    if (next != values.size())
        throw std::invalid_argument("too many request values");
    if (!operation.keyWord.empty()) {
        url += "&key=";
        url += ComputeRequestKey(operation, userId, [&](std::string_view key) -> std::string {
            std::size_t i = 0;
            for (std::string_view k : operation.queryKeys) {
                if (k == "id")
                    continue;
                if (k == key)
                    return values[i];
                ++i;
            }
            return {};
        });
    }
    if (onlyFolder)
        url += kOnlyFolderSuffix;
    return url;
}

bool IsOkAnswer(std::string_view answer) {
    return answer.starts_with(kAnswerOk);
}

std::int32_t IndexFromOkAnswer(std::string_view answer) {
    if (!IsOkAnswer(answer) || answer.size() <= 3)
        return 0;
    return SafeToLong(answer.substr(3));
}

}  // namespace fav
