#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// Every script of the service. The client builds its requests and the server
// verifies them from the one table behind Describe(), so the two cannot
// drift apart.
enum class Op {
    LoginCheck,
    AddUser,
    GetCategoryList,
    CheckCategoryExist,
    AddCategory,
    RenameCategory,
    RemoveCategory,
    FavoriteList,
    FavoriteCheckExist,
    FavoriteFolderAdd,
    FavoriteSiteAdd,
    FavoriteSiteEdit,
    FavoriteRename,
    FavoriteRemove,
    FavoriteMove,
    FavoriteSetPos,
    SetFolderOpen,
    SetFolderClose,
    FavoriteSetSortno,
    GetLists,
    Logout,
    // Held by the service until the account's revision passes `since`.
    Watch,
    SetProtection,
    // The account's own care; an older service offers none of them.
    ChangePassword,
    SessionList,
    EndSession,
    EndOtherSessions,
    DeleteAccount,
    // A favorite_move into another category of the account, with its
    // subtree; a script of its own, so a service that cannot do it says so
    // (unknown script) instead of moving within the first category.
    FavoriteMoveTo,
    // A whole subtree in one POST body (bulk_add.h), from a service that
    // offers it (kBulkOfferHeader).
    FavoriteBulkAdd,
};

struct OperationSpec {
    Op op;
    std::string_view script;  // without ".vkp"
    // Query keys in the order they are sent, "id" included, "key" excluded.
    // "id" is the only value that is URL-encoded.
    std::vector<std::string_view> queryKeys;
    // Keys whose values, in this order, follow the user id in the key material.
    std::vector<std::string_view> materialKeys;
    // Empty for the operations that carry no "&key=".
    std::string_view keyWord;
};

inline constexpr std::string_view kScriptExtension = ".vkp";
inline constexpr std::string_view kOnlyFolderSuffix = "&onlyfolder=yes";
// Appended after "&key=" (outside the key material) to a change: the
// revision of the item or category the PC saw. A service that holds a newer
// one refuses the change with kAnswerChangedElsewhere.
inline constexpr std::string_view kBaseKey = "base";
// The header of every successful change's answer: the account revision the
// change was stored under.
inline constexpr std::string_view kRevisionHeader = "X-Favorite-Revision";
// Sent by a service that takes favorite_bulk_add: "<body bytes> <items>", the
// most one request may carry. A service without it gets one add per item.
inline constexpr std::string_view kBulkOfferHeader = "X-Favorite-Bulk";

const OperationSpec& Describe(Op op);

// True for the operations that change what the service stores: sent twice,
// they would add twice or fail on what the first one did, so the transport
// never sends one of them again on its own.
bool ChangesStoredData(Op op);

// Whether a request URL may change what the service stores, judged by its
// script: a known script by ChangesStoredData, the fixed files as reads, and
// anything else as a change, as nothing is known of it.
bool MayChangeStoredData(std::string_view url);
std::span<const OperationSpec> AllOperations();
// The operation served under a script name (with or without ".vkp").
const OperationSpec* FindOperation(std::string_view script);

// Md5Hex(userId + values of materialKeys + keyWord). `valueOf` gives the
// plain value of a query key.
template <typename ValueOf>
std::string ComputeRequestKey(const OperationSpec& operation, std::string_view userId,
                              ValueOf valueOf);

// The full request URL: base + script + ".vkp?" + the query, then "&key=" for
// keyed operations and "&onlyfolder=yes" when asked for. `values` are the
// values of queryKeys other than "id", in order, sent as they are; `userId` is
// URL-encoded for the query and used plain in the key. Throws UrlEncodeError
// when the id cannot be encoded.
std::string BuildRequestUrl(std::string_view baseUrl, Op op, std::string_view userId,
                            const std::vector<std::string>& values, bool onlyFolder = false);

// The service's fixed files, fetched by name without a query.
inline constexpr std::string_view kVersionFile = "version.dat";
inline constexpr std::string_view kBannerFile = "banner.vkp";

// The get_lists pattern lists by their "assort" value, in the order start-up
// fetches them.
inline constexpr std::string_view kPwdPatternList = "pwd";
inline constexpr std::string_view kIdPatternList = "id";
inline constexpr std::string_view kLoginPatternList = "login";
inline constexpr std::array<std::string_view, 3> kPatternLists = {kPwdPatternList, kIdPatternList,
                                                                  kLoginPatternList};

// The service's answers.
inline constexpr std::string_view kAnswerOk = "OK";
// A failure, from the transport or the server; never a success word.
inline constexpr std::string_view kAnswerError = "ERROR";
inline constexpr std::string_view kAnswerExist = "EXIST";
inline constexpr std::string_view kAnswerNoExist = "NO EXIST";
inline constexpr std::string_view kAnswerNoId = "NO ID";
inline constexpr std::string_view kAnswerNoPwd = "NO PWD";
// Every script of an account answers this (with status 401) when the request
// carries no live session of the id it names: nothing was read or changed,
// and the client is logged out.
inline constexpr std::string_view kAnswerNoSession = "NO SESSION";
// Status 409: the item or category changed since the revision the request
// named as its base; nothing was changed.
inline constexpr std::string_view kAnswerChangedElsewhere = "ERROR changed elsewhere";
// Status 404 from this project's service for a script it does not have: an
// older service asked for a later addition (favorite_move_to).
inline constexpr std::string_view kAnswerUnknownScript = "ERROR unknown script";
inline constexpr std::string_view kListStart = "START";
inline constexpr std::string_view kListEnd = "END";

// "OK*": the answer starts with "OK".
bool IsOkAnswer(std::string_view answer);
// The index behind "OK" and one separator character ("OK,57" gives 57); 0 when
// there is none.
std::int32_t IndexFromOkAnswer(std::string_view answer);

}  // namespace fav

#include "service/operations_impl.h"
