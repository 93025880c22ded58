#include "server/protocol/service.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "exchange/text_encoding.h"
#include "model/category_list.h"
#include "server/accounts/session_cookie.h"
#include "server/request/client_address.h"
#include "service/cipher.h"
#include "service/code_page.h"

namespace fav::server {
namespace {

Answer Text(int status, std::string body, std::string note = {}) {
    Answer answer;
    answer.status = status;
    answer.note = note.empty() ? body : std::move(note);
    answer.body = std::move(body);
    return answer;
}

// Every refusal starts with "ERROR": never a success word, and never mistaken
// for "EXIST" or "NO EXIST" by a free-name search.
Answer Error(int status, std::string_view detail) {
    return Text(status, std::string(kAnswerError) + " " + std::string(detail));
}

Answer FromStore(const StoreResult& result, std::string okBody) {
    switch (result.code) {
        case StoreCode::Ok: {
            Answer answer = Text(200, std::move(okBody));
            answer.revision = result.revision;
            return answer;
        }
        case StoreCode::Stale:
            return Text(409, std::string(kAnswerChangedElsewhere), "changed elsewhere");
        case StoreCode::NoUser:
            return Error(403, result.detail);
        case StoreCode::NotFound:
            return Error(404, result.detail);
        case StoreCode::Exists:
            return Text(409, std::string(kAnswerExist), result.detail);
        case StoreCode::LimitReached:
        case StoreCode::Refused:
            return Error(409, result.detail);
    }
    return Error(500, "internal error");
}

Answer OkOrStore(const StoreResult& result) {
    return FromStore(result, std::string(kAnswerOk));
}

Answer NewIndex(const StoreResult& result) {
    return FromStore(result, std::string(kAnswerOk) + "," + std::to_string(result.index));
}

Answer ExistAnswer(const StoreResult& result) {
    if (result.code != StoreCode::Ok)
        return FromStore(result, {});
    return Text(200, std::string(result.index != 0 ? kAnswerExist : kAnswerNoExist));
}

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

bool HasUpperAscii(std::string_view text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            return true;
    }
    return false;
}

// The scripts anyone may call: the login, the registration, the public lists
// and the logout (which ends only the session its cookie names). Every other
// one reads or changes an account.
bool NeedsSession(Op op) {
    switch (op) {
        case Op::LoginCheck:
        case Op::AddUser:
        case Op::GetLists:
        case Op::Logout:
            return false;
        default:
            return true;
    }
}

Answer NoSession() {
    return Text(401, std::string(kAnswerNoSession), "no live session of the id");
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
            value.empty()) {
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
      passwords_(config.passwordChecks) {
    storage_.FollowChanges({[this](const std::string& user, std::int64_t revision) {
                                watchers_.Changed(user, revision);
                            },
                            [this] { watchers_.WakeAll(); }});
    if (config_.warmLists)
        warmer_ = std::make_unique<ListWarmer>([this](const std::string& user) {
            const auto began = std::chrono::steady_clock::now();
            WarmLists(user);
            if (config_.listsWarmed)
                config_.listsWarmed(user, began);
        });
}

namespace {

// The answer to a request that failed with `failure`, a storage fault or
// anything else thrown.
Answer FailureAnswer(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DbError& e) {
        return Text(500, std::string(kAnswerError) + " storage failure",
                    std::string("storage failure: ") + e.what());
    } catch (const std::exception& e) {
        return Text(500, std::string(kAnswerError) + " internal error",
                    std::string("internal error: ") + e.what());
    }
}

// The client asks for the banner with two slashes (base + "/banner.vkp");
// any run of leading slashes names the same file.
std::string_view WithoutLeadingSlashes(std::string_view path) {
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return path;
}

}  // namespace

bool FavoriteService::IsStaticFile(std::string_view path) {
    path = WithoutLeadingSlashes(path);
    return path == kVersionFile || path == kBannerFile;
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
            if (const OperationSpec* operation = FindOperation(path)) {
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
    CheckedRequest request;
    const CheckOutcome outcome = CheckRequest(operation, rawQuery, config_.limits, request);
    if (!outcome.ok()) {
        Answer refused = Error(StatusOf(outcome.refusal), outcome.detail);
        refused.user = request.userId;
        return refused;
    }
    // Before anything of the account is looked at: without its session the
    // request reads nothing, changes nothing and starts no work for the id.
    if (backend_.sessions && NeedsSession(operation.op) &&
        !backend_.sessions->Check(context.sessionToken, request.userId)) {
        Answer refused = NoSession();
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
        case Op::FavoriteSetPos:
        case Op::SetFolderOpen:
        case Op::SetFolderClose:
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
    }
    return Error(404, "unknown script");
}

namespace {

// A wait in whole seconds, rounded up: "try again in 0 seconds" would be
// tried at once and refused again.
std::string WaitSeconds(std::chrono::milliseconds wait) {
    return std::to_string(std::max<long long>(1, (wait.count() + 999) / 1000));
}

Answer PasswordsBusy() {
    Answer answer = Text(503, std::string(kAnswerError) + " server busy, try again shortly",
                         "password checks busy");
    return answer;
}

}  // namespace

Answer FavoriteService::LoginCheck(const CheckedRequest& r, const RequestContext& context) {
    const std::string_view peer = context.peer;
    // An unknown id is answered at once and leaves no record: guessing at
    // it gains nothing, and a flood of made-up ids cannot fill the record.
    const auto record = storage_.PasswordOf(r.userId);
    if (!record)
        return Text(200, std::string(kAnswerNoId));
    const std::string address = AddressKey(peer);
    std::chrono::milliseconds retryAfter{};
    if (!throttle_.Begin(r.userId, address, retryAfter)) {
        // The wait in the words, so a client can tell its user when to try
        // again: the HTTP status is not all a client reads.
        return Text(
            429,
            "ERROR too many failed logins, try again in " + WaitSeconds(retryAfter) + " seconds",
            "throttled for " + std::to_string(retryAfter.count()) + " ms");
    }
    LoginOutcome outcome = LoginOutcome::NotChecked;
    struct Finisher {
        LoginGate& throttle;
        const std::string& id;
        const std::string& address;
        LoginOutcome& outcome;
        ~Finisher() { throttle.Finish(id, address, outcome); }
    } finisher{throttle_, r.userId, address, outcome};

    const PasswordGate::Turn turn = passwords_.Enter(address);
    if (!turn)
        return PasswordsBusy();
    const bool success = VerifyPassword(r.Text("pwd"), *record);
    outcome = success ? LoginOutcome::Success : LoginOutcome::Failure;
    Answer answer = Text(200, std::string(success ? kAnswerOk : kAnswerNoPwd));
    // A check of the password beside a live session of the same user (the
    // site editor's) keeps that session and starts none.
    if (success && backend_.sessions && !backend_.sessions->Check(context.sessionToken, r.userId)) {
        const std::string token = backend_.sessions->Start(r.userId, std::string(peer));
        answer.setCookie = SessionCookieHeader(token, context.https);
    }
    return answer;
}

Answer FavoriteService::Logout(const RequestContext& context) {
    // Answered "OK" whether or not there was a session: the client only
    // wants none to be left.
    Answer answer = Text(200, std::string(kAnswerOk));
    if (backend_.sessions) {
        backend_.sessions->End(context.sessionToken);
        answer.setCookie = EndedSessionCookieHeader(context.https);
    }
    return answer;
}

Answer FavoriteService::AddUser(const CheckedRequest& r, std::string_view peer) {
    // The forms send the id trimmed and lower-cased; an id in capitals could
    // never log in through them.
    if (HasUpperAscii(r.userId))
        return Error(400, "the id must be lower-case");
    // A taken id is answered before the slow hash, so asking costs nothing.
    if (storage_.PasswordOf(r.userId))
        return Text(409, std::string(kAnswerExist), "id taken");
    std::chrono::milliseconds retryAfter{};
    const std::string address = AddressKey(peer);
    if (!registrations_.Allow(address, RegistrationThrottle::Clock::now(), retryAfter)) {
        return Text(429,
                    std::string(kAnswerError) + " too many registrations, try again in " +
                        WaitSeconds(retryAfter) + " seconds",
                    "registrations throttled for " + std::to_string(retryAfter.count()) + " ms");
    }
    // The slow hash runs outside the storage lock; a registration of the
    // same id in the meantime still ends in "EXIST" there.
    const PasswordGate::Turn turn = passwords_.Enter(address);
    if (!turn)
        return PasswordsBusy();
    const PasswordRecord record = HashPassword(r.Text("pwd"), config_.passwordIterations);
    return OkOrStore(storage_.AddUser(r.userId, record));
}

Answer FavoriteService::GetLists(const CheckedRequest& r) {
    const std::string& assort = r.Text("assort");
    if (std::find(kPatternLists.begin(), kPatternLists.end(), assort) == kPatternLists.end())
        return Error(404, "unknown list");
    return ServeFile(config_.dataDir / (assort + kPatternFileSuffix), "text/plain");
}

Answer FavoriteService::ServeFile(const std::filesystem::path& file, const char* contentType) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Text(404, "", "missing data file " + file.filename().string());
    std::ostringstream content;
    content << in.rdbuf();
    Answer answer;
    answer.body = content.str();
    answer.contentType = contentType;
    answer.note = std::to_string(answer.body.size()) + " bytes";
    return answer;
}

Answer FavoriteService::ServeVersion() {
    Answer answer = ServeFile(config_.dataDir / kVersionFile, "text/plain");
    if (answer.status != 200)
        return answer;  // empty: the client skips the update
    // The client compares the text exactly, trimming only blanks: a line end
    // left by an editor would send every client to the updater.
    std::string& v = answer.body;
    const std::size_t end = v.find_first_of("\r\n");
    if (end != std::string::npos)
        v.erase(end);
    v = std::string(TrimBlanks(v));
    answer.note = v;
    return answer;
}

}  // namespace fav::server
