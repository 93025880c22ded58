#include <optional>

#include "exchange/text_encoding.h"
#include "model/category_list.h"
#include "server/protocol/answers.h"
#include "server/protocol/service.h"
#include "server/protocol/session_gate.h"
#include "server/protocol/static_files.h"
#include "service/cipher.h"

namespace fav::server {
namespace {

int StatusOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::WrongKey:
            return 403;
        case Refusal::Oversized:
            return 413;
        default:
            return 400;
    }
}

SiteTexts SiteTextsOf(const CheckedRequest& r) {
    return {r.Text("name"), r.Text("url"), r.Text("keyword"), r.Text("login_id"),
            r.Text("login_pwd")};
}

// The names and site texts of a request are stored for the client to
// decipher under the id's key; one that does not decipher under it could
// never be read back, so it is refused before it is stored. A name (of a
// category, folder or site) must also decipher to some text: nothing, blanks
// only or bytes that are no UTF-8 would show as an empty or broken entry
// the user cannot tell from the others. The login secret is left to the
// password check. Returns the first such key and why, or "".
std::string UnreadableText(const CheckedRequest& request) {
    std::optional<TextDecipher> decipher;
    std::string plain;
    for (const auto& [key, value] : request.values) {
        const ValueKind kind = KindOf(request.operation->op, key);
        if ((kind != ValueKind::Cipher && kind != ValueKind::NonEmptyCipher) || key == "pwd" ||
            key == "newpwd" || value.empty()) {
            continue;
        }
        if (!decipher)
            decipher.emplace(DeriveSessionKey(request.userId));
        try {
            decipher->DecryptInto(value, plain);
        } catch (const CipherError&) {
            return key + " does not decipher under the id's key";
        }
        const bool isName = key == "name" || key == "category";
        if (isName && (plain.empty() || !IsValidUtf8(plain)))
            return key + " deciphers to no name";
    }
    return {};
}

}  // namespace

FavoriteService::FavoriteService(const ServiceConfig& config)
    : config_(config),
      backend_(OpenStoreBackend(
          config.dbPath.string(), config.dbConnections, config.throttle, config.dbReplica,
          config.logSync, config.itemLimits,
          config.sessions ? std::optional<SessionPolicy>(config.sessionPolicy) : std::nullopt,
          config.renderMemoryBytes)),
      storage_(*backend_.store),
      throttle_(*backend_.logins),
      registrations_(config.registrations),
      passwords_(config.passwordChecks),
      unknownIdRecord_(UnmatchableRecord(config.passwordIterations)) {
    ChangeFollower follower;
    follower.changed = [this](const std::string& user, std::int64_t revision) {
        // Revision 0 tells of an account removed in another process.
        if (revision == 0 && backend_.sessions)
            backend_.sessions->ForgetChecks(user);
        watchers_.Changed(user, revision);
    };
    follower.missed = [this] {
        if (backend_.sessions)
            backend_.sessions->ForgetChecks({});
        watchers_.WakeAll();
    };
    follower.sessionsEnded = [this](const std::string& user) {
        if (backend_.sessions)
            backend_.sessions->ForgetChecks(user);
    };
    storage_.FollowChanges(std::move(follower));
    if (config_.warmLists)
        warmer_ = std::make_unique<ListWarmer>([this](const std::string& user) {
            const auto began = std::chrono::steady_clock::now();
            WarmLists(user);
            if (config_.listsWarmed)
                config_.listsWarmed(user, began);
        });
}

Answer FavoriteService::Handle(std::string_view path, std::string_view rawQuery,
                               const RequestContext& context) {
    path = WithoutLeadingSlashes(path);
    try {
        if (path == kVersionFile)
            return ServeVersion();
        if (path == kBannerFile) {
            return ServeFile(config_.dataDir / kBannerFile, "text/html; charset=utf-8");
        }
        if (path.find('/') == std::string_view::npos && path.ends_with(kScriptExtension)) {
            if (const OperationSpec* operation = FindOperation(path);
                operation != nullptr &&
                (operation->op != Op::FavoriteBulkAdd || config_.bulk.maxItems > 0)) {
                return HandleOperation(*operation, rawQuery, context);
            }
        }
        return Error(404, "unknown script");
    } catch (const std::exception&) {
        return FailureAnswer(std::current_exception());
    }
}

Answer FavoriteService::HandleOperation(const OperationSpec& operation, std::string_view rawQuery,
                                        const RequestContext& context) {
    // Only the bulk comes with a body: a body beside any other script would
    // be ignored. Told before the query is looked at, as the method alone
    // decides it.
    if (context.post && operation.op != Op::FavoriteBulkAdd)
        return Error(405, "method not allowed for this script");
    CheckedRequest request;
    const CheckOutcome outcome = CheckRequest(operation, rawQuery, config_.limits, request);
    if (!outcome.ok()) {
        Answer refused = Error(StatusOf(outcome.refusal), outcome.detail);
        refused.user = request.userId;
        return refused;
    }
    // Before anything of the account is looked at: without its session the
    // request reads nothing, changes nothing and starts no work for the id.
    if (!SessionGateAdmits(backend_.sessions.get(), operation.op, context.sessionToken,
                           request.userId)) {
        Answer refused = NoSession();
        refused.user = request.userId;
        return refused;
    }
    // And the bulk only so, as its key names a body's digest.
    if (!context.post && operation.op == Op::FavoriteBulkAdd) {
        Answer refused = Error(405, "method not allowed for this script");
        refused.user = request.userId;
        return refused;
    }
    if (const std::string why = UnreadableText(request); !why.empty()) {
        Answer refused = Error(400, "parameter " + why);
        refused.user = request.userId;
        return refused;
    }
    Answer answer;
    try {
        answer = Dispatch(request, context);
    } catch (const std::exception&) {
        // Answered here rather than in Handle, so the log line names the id.
        answer = FailureAnswer(std::current_exception());
    }
    answer.user = request.userId;
    if (warmer_)
        WarmAfter(request, answer);
    return answer;
}

Answer FavoriteService::Dispatch(const CheckedRequest& r, const RequestContext& context) {
    const std::string& user = r.userId;
    switch (r.operation->op) {
        case Op::LoginCheck:
            return LoginCheck(r, context);
        case Op::AddUser:
            return AddUser(r, context.peer);
        case Op::Logout:
            return Logout(context);
        case Op::GetCategoryList:
            return CategoryList(r);
        case Op::Watch:
            return Watch(r, context);
        case Op::SetProtection:
            return OkOrStore(storage_.SetProtection(user, r.Text("check"), r.base));
        case Op::ChangePassword:
            return ChangePassword(r, context);
        case Op::SessionList:
            return SessionList(r, context);
        case Op::EndSession:
            return EndSession(r);
        case Op::EndOtherSessions:
            return EndOtherSessions(r, context);
        case Op::DeleteAccount:
            return DeleteAccount(r, context);
        case Op::CheckCategoryExist:
            return ExistAnswer(storage_.CategoryNameTaken(user, r.Text("category")));
        case Op::AddCategory:
            return NewIndex(storage_.AddCategory(user, r.Text("category")));
        case Op::RenameCategory:
            return OkOrStore(
                storage_.RenameCategory(user, r.Number("idx"), r.Text("category"), r.base));
        case Op::RemoveCategory:
            return OkOrStore(storage_.RemoveCategory(user, r.Number("idx"), r.base));
        case Op::FavoriteList: {
            Answer answer;
            const StoreResult result =
                storage_.FavoriteList(user, r.Number("category"), r.onlyFolder, answer.sharedBody);
            if (result.code != StoreCode::Ok)
                return FromStore(result, {});
            answer.note = std::string(r.onlyFolder ? "folder list " : "list ") +
                          std::to_string(answer.sharedBody->size()) + " bytes";
            return answer;
        }
        case Op::FavoriteCheckExist:
            return ExistAnswer(storage_.FolderNameTaken(user, r.Number("category"),
                                                        r.Number("parent"), r.Text("name")));
        case Op::FavoriteFolderAdd:
            return NewIndex(
                storage_.AddFolder(user, r.Number("category"), r.Number("parent"), r.Text("name")));
        case Op::FavoriteSiteAdd:
            return NewIndex(
                storage_.AddSite(user, r.Number("category"), r.Number("parent"), SiteTextsOf(r)));
        case Op::FavoriteSiteEdit:
            return OkOrStore(storage_.EditSite(user, r.Number("idx"), r.Number("category"),
                                               r.Number("parent"), SiteTextsOf(r), r.base));
        case Op::FavoriteRename:
            return OkOrStore(storage_.Rename(user, r.Number("idx"), r.Text("name"), r.base));
        case Op::FavoriteRemove:
            return OkOrStore(storage_.Remove(user, r.Number("category"), r.Number("idx"), r.base));
        case Op::FavoriteMove:
            return OkOrStore(storage_.Move(user, r.Number("category"), r.Number("idx"),
                                           r.Number("pos"), r.base));
        case Op::FavoriteMoveTo:
            return OkOrStore(storage_.MoveToCategory(user, r.Number("category"), r.Number("idx"),
                                                     r.Number("to"), r.Number("pos"), r.base));
        case Op::FavoriteSetPos:
            return OkOrStore(storage_.SetPosition(user, r.Number("category"), r.Number("idx"),
                                                  r.Number("pos"), r.base));
        case Op::SetFolderOpen:
            return OkOrStore(storage_.SetFolderExpanded(user, r.Number("idx"), true));
        case Op::SetFolderClose:
            return OkOrStore(storage_.SetFolderExpanded(user, r.Number("idx"), false));
        case Op::FavoriteSetSortno:
            // Sent once after an import; the stored order already is the
            // order, so there is nothing to do but accept it.
            return Text(200, std::string(kAnswerOk));
        case Op::GetLists:
            return GetLists(r);
        case Op::FavoriteBulkAdd:
            return BulkAdd(r, context);
    }
    return Error(404, "unknown script");
}

}  // namespace fav::server
