/*
 * Times what a user does against a running benchmark server, through the program's own client
 * core. NetworkService wraps each transport call so that a shared RequestBudget refuses requests
 * once its deadline has passed and records transport failures. Each scenario then starts a steady
 * clock and drives the program's own routine: start-up checks, login and first lists, a folder
 * edit, a paste or an import. It reports seconds, success, a note and the least number of
 * dependent round trips. The login scenarios write the shared session state, and LoginToTree keeps
 * each user's first category in a mutex-guarded map for that user's next login.
 */
#include "network_scenarios.h"

#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "app_core/login_rules.h"
#include "app_core/startup_rules.h"
#include "import_through_service.h"
#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "model/favorite_list.h"
#include "model/first_lists.h"
#include "model/loaders.h"
#include "model/node_keys.h"
#include "network_fill.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace fav::bench {
namespace {

// Elapsed seconds as a double on the steady clock, so changes to the wall clock do not skew a
// timing.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What category.ini keeps for the program: the category each id's login
// showed first, asked beside the category list at its next login.
std::mutex keptMutex;
// Read and written only under keptMutex, since scenarios may run on several threads.
std::map<std::string, std::int32_t> keptFirstCategories;

// Empty for a user whose lists were never read here, so that user's first login asks for no
// guessed category.
std::optional<std::int32_t> KeptFirstCategory(const std::string& user) {
    const std::lock_guard lock(keptMutex);
    const auto found = keptFirstCategories.find(user);
    return found == keptFirstCategories.end() ? std::nullopt : std::optional(found->second);
}

void KeepFirstCategory(const std::string& user, std::int32_t category) {
    const std::lock_guard lock(keptMutex);
    keptFirstCategories[user] = category;
}

// True once the deadline has passed, counting each refusal. The wrappers below then return an
// empty answer or NoConnection without sending anything.
bool Refused(const std::shared_ptr<RequestBudget>& budget) {
    if (Clock::now() < budget->deadline)
        return false;
    ++budget->refused;
    return true;
}

}  // namespace

ServiceClient NetworkService(const std::string& baseUrl, const std::string& caFile,
                             std::shared_ptr<RequestBudget> budget) {
    HttpOptions options;
    options.extraCaFile = caFile;
    // Every failure the transport reports raises the budget's count and replaces its last reason.
    options.onFailure = [budget](const std::string& why) { budget->Failed(why); };
    ServiceClient service(
        baseUrl,
        [options, budget](const std::string& url) {
            return Refused(budget) ? std::string() : HttpGetWith(options, url);
        },
        [options, budget](const std::string& url, const AnswerSink& sink) {
            return Refused(budget) ? StreamOutcome::NoConnection
                                   : HttpGetStreamed(options, url, sink);
        });
    // The program's client has both: the bulk's offer and its posts.
    service.SetHeadersFetch([options, budget](const std::string& url, AnswerHeaders& headers) {
        return Refused(budget) ? std::string() : HttpGetWithHeaders(options, url, headers);
    });
    service.SetPostFetch([options, budget](const std::string& url, std::string_view body,
                                           AnswerHeaders& headers) {
        return Refused(budget) ? std::string() : HttpPostWithHeaders(options, url, body, headers);
    });
    // Captures the base URL as a string, so the query does not refer to the local `service`, which
    // is returned by value.
    service.SetOneConnectionQuery(
        [options, base = service.BaseUrl()] { return SpeaksHttp2(options, base); });
    return service;
}

Measured StartToLoginForm(const ServiceClient& service) {
    Measured measured;
    // The update check, then the three lists; none depends on another.
    measured.leastRoundTrips = 1;
    SessionState& session = Session();
    // Cleared first, so the emptiness checks below prove that this run's fetch filled the lists.
    session.PwdPatterns.clear();
    session.IdPatterns.clear();
    session.LoginPatterns.clear();
    const Clock::time_point start = Clock::now();
    // Side by side, as the program's start-up sends them.
    std::future<UpdateAction> checking = std::async(
        std::launch::async, [&service] { return CheckForUpdate("", service, BuildAppVersion()); });
    // Runs on this thread while the update check runs on its own, and get() waits for both before
    // the clock stops.
    FetchPatternLists(service, session);
    const UpdateAction update = checking.get();
    measured.seconds = SecondsSince(start);
    // ok needs the update check to allow continuing and all three pattern lists to be non-empty.
    measured.ok = update == UpdateAction::Continue && !session.PwdPatterns.empty() &&
                  !session.IdPatterns.empty() && !session.LoginPatterns.empty();
    if (!measured.ok)
        measured.note = "a start-up answer was missing";
    return measured;
}

Measured LoginToTree(const ServiceClient& service, const std::string& user,
                     std::size_t expectedSites) {
    Measured measured;
    measured.leastRoundTrips = 2;
    const Clock::time_point start = Clock::now();
    const std::string answer =
        service.Get(BuildLoginCheckUrl(service.BaseUrl(), user, kNetworkPassword));
    if (ClassifyLoginAnswer(answer) != LoginOutcome::LoggedIn) {
        measured.seconds = SecondsSince(start);
        // Only the first 40 characters of the refused answer go into the note, and ok stays false.
        measured.note = "login: \"" + answer.substr(0, 40) + "\"";
        return measured;
    }
    // The guessed list goes beside the category list only over HTTP/2;
    // over HTTP/1.1 it follows the category list.
    if (!service.SideBySideOnOneConnection())
        measured.leastRoundTrips = 3;
    // The logged-in state and this user's key are set before the lists are read, as after a real
    // login.
    SessionState& session = Session();
    session.CurrentUserId = user;
    session.IsLoggedIn = true;
    session.SessionCipherKey = DeriveSessionKey(user);
    // The program reads the lists on a transfer thread of their own, under
    // the key of the id that logged in, once its "OK" is in, with the
    // category this PC showed first last time asked beside the category list.
    CancelToken cancel;
    const std::optional<std::int32_t> likely = KeptFirstCategory(user);
    // The read runs on its own thread, like the program's transfer thread, but get() waits for it
    // at once, so the timing covers the whole read. `likely` is empty on a user's first login
    // here. After that it holds the category that the last successful read kept.
    std::optional<FirstLists> first =
        std::async(std::launch::async, [&service, &cancel, user, likely] {
            return ReadFirstLists(service.ForJob(user, cancel), DeriveSessionKey(user), likely);
        }).get();
    FavoriteList list;
    if (first) {
        // Kept only when the lists were read, so a failed read leaves the earlier kept category in
        // place.
        KeepFirstCategory(user, first->category);
        // AdoptSites sees the list before it is moved into `list`.
        AdoptSites(first->favorites, false);
        list = std::move(first->favorites);
    }
    measured.seconds = SecondsSince(start);
    const std::size_t sites = list.sites ? static_cast<std::size_t>(list.sites->Count()) : 0;
    // ok needs a framed list whose site count equals expectedSites. With no lists the count is 0.
    measured.ok = list.framed && sites == expectedSites;
    measured.total = expectedSites;
    measured.stored = sites;
    if (!measured.ok)
        measured.note += "the tree holds " + std::to_string(sites) + " sites";
    return measured;
}

LoginSteps MeasureLoginSteps(const ServiceClient& service, const std::string& user,
                             std::size_t expectedSites) {
    LoginSteps steps;
    Clock::time_point start = Clock::now();
    const std::string answer =
        service.Get(BuildLoginCheckUrl(service.BaseUrl(), user, kNetworkPassword));
    steps.login = SecondsSince(start);
    // On a refused login only `login` is filled, and ok stays false.
    if (ClassifyLoginAnswer(answer) != LoginOutcome::LoggedIn)
        return steps;
    SessionState& session = Session();
    session.CurrentUserId = user;
    session.IsLoggedIn = true;
    session.SessionCipherKey = DeriveSessionKey(user);
    // Unlike LoginToTree, each request here waits for the previous one, so each span covers one
    // step alone.
    start = Clock::now();
    const CategoryList categories =
        ParseCategoryList(service.Call(Op::GetCategoryList, {}), 0, session.SessionCipherKey);
    steps.categories = SecondsSince(start);
    start = Clock::now();
    // Fetches the category selected in the category list. Its fetch time is kept apart from the
    // parse below.
    const std::string raw = service.Call(
        Op::FavoriteList, {std::to_string(SelectedCategoryIdx(categories.selectedKey))});
    steps.listFetch = SecondsSince(start);
    start = Clock::now();
    const FavoriteList list = ParseFavoriteList(raw, false);
    steps.listRead = SecondsSince(start);
    steps.ok =
        list.framed && list.sites && static_cast<std::size_t>(list.sites->Count()) == expectedSites;
    return steps;
}

std::int32_t FirstCategory(const ServiceClient& service) {
    // Loads the category list and maps its selected key to an index.
    return SelectedCategoryIdx(LoadCategories(service, 0).list.selectedKey);
}

EditFigures OneEdit(const ServiceClient& service, std::int32_t category, int round) {
    EditFigures figures;
    figures.add.leastRoundTrips = 2;  // the name's check, then the add
    figures.rename.leastRoundTrips = 1;
    figures.remove.leastRoundTrips = 1;

    Clock::time_point start = Clock::now();
    std::string name = "새 폴더 " + std::to_string(round);
    // Parent 0 places the folder at the top. An index above 0 means the add succeeded.
    const std::int32_t idx = AddFolderNamed(service, category, 0, name);
    figures.add.seconds = SecondsSince(start);
    figures.add.ok = idx > 0;
    if (idx <= 0) {
        // Returns before the rename and the remove, which stay not ok with 0 seconds.
        figures.add.note = "the folder was not added";
        return figures;
    }

    start = Clock::now();
    std::string renamed;
    try {
        renamed =
            service.Call(Op::FavoriteRename,
                         {std::to_string(idx), EncryptText("바뀐 이름 " + std::to_string(round))});
    } catch (const std::exception& error) {
        // A thrown error becomes the answer text, so it is compared like any answer and reported
        // as a failed step instead of ending the round.
        renamed = error.what();
    }
    figures.rename.seconds = SecondsSince(start);
    figures.rename.ok = renamed == kAnswerOk;

    start = Clock::now();
    std::string removed;
    try {
        removed = service.Call(Op::FavoriteRemove, {std::to_string(category), std::to_string(idx)});
    } catch (const std::exception& error) {
        removed = error.what();
    }
    figures.remove.seconds = SecondsSince(start);
    figures.remove.ok = removed == kAnswerOk;
    return figures;
}

Measured PasteItems(const ServiceClient& service, std::int32_t category, Clock::time_point deadline,
                    int folders, int sitesPerFolder) {
    // The copied folder "fld1", its folders "fld2"…, and their sites.
    Clipboards clipboards;
    // Each copied folder's record is keyed FolderKey(number) and points at its parent's key. An
    // empty parent key marks the copied root.
    auto folder = [&](int number, const std::string& parentKey) {
        const Clipboards::Record record = clipboards.Add(FolderKey(number));
        record->parent_key = parentKey;
        record->item_name = "붙여넣은 폴더 " + std::to_string(number);
        record->item_type = kClipboardFolder;
    };
    int siteNumber = 0;
    // Sites are numbered across the whole paste, and every third one gets a login.
    auto site = [&](const std::string& parentKey) {
        ++siteNumber;
        const Clipboards::Record record = clipboards.Add("site" + std::to_string(siteNumber));
        auto info = std::make_shared<siteinfo>();
        info->sitename = "붙여넣은 사이트 " + std::to_string(siteNumber);
        info->url = "https://www.paste" + std::to_string(siteNumber) + ".co.kr/login.html";
        info->loginid = siteNumber % 3 == 0 ? "user" + std::to_string(siteNumber) : "";
        info->loginpwd = siteNumber % 3 == 0 ? "비밀번호!" : "";
        info->idx = siteNumber;
        record->parent_key = parentKey;
        record->siteinfo = info;
        record->item_name = info->sitename;
        record->item_type = kClipboardSite;
    };
    // Parents are added before their children. With the defaults this makes 1 root + 49 folders +
    // 49 × 19 sites + 19 root sites = 1 000 records.
    folder(1, "");
    for (int f = 0; f < folders; ++f) {
        folder(2 + f, FolderKey(1));
        for (int s = 0; s < sitesPerFolder; ++s)
            site(FolderKey(2 + f));
    }
    for (int s = 0; s < sitesPerFolder; ++s)
        site(FolderKey(1));

    Measured measured;
    measured.total = static_cast<std::size_t>(clipboards.Count());
    std::map<std::string, long> position;  // by copied key
    std::vector<long> parents;
    std::vector<int> costs;
    // Turns keys into positions. A record's parent is the position of an earlier record, or -1
    // when its parent key is not among them. A folder costs 2 round trips (its name check, then
    // its add) and a site costs 1.
    for (const Clipboards::Record& record : clipboards) {
        const auto parent = position.find(record->parent_key);
        parents.push_back(parent == position.end() ? -1 : parent->second);
        costs.push_back(record->item_type == kClipboardFolder ? 2 : 1);  // a folder's name check
        position[record->key] = static_cast<long>(parents.size() - 1);
    }
    measured.leastRoundTrips = OrderedRoundTrips(parents, costs);
    const Clock::time_point start = Clock::now();
#if FAVORITE_BENCH_IN_FLIGHT
    // Several requests in flight, as the program pastes; the cap cancels
    // between two requests.
    CancelToken cancel;
    // Set only by the progress callback below, when it cancels for the deadline.
    std::atomic<bool> capped = false;
    PasteOptions options;
    options.window = kInFlightWindow;
    options.cancel = &cancel;
    options.progress = [&](const BulkProgress&) {
        // Checked at each progress report. The token is cancelled only once.
        if (Clock::now() >= deadline && !cancel.Cancelled()) {
            capped = true;
            cancel.Cancel();
        }
    };
    // In bulks to a service that offers them, as the program pastes.
    const std::optional<BulkOffer> offer = service.AskBulkOffer();
    if (offer) {
        // The offer's question, the copied folder's name checked in the
        // stored folder it goes into, then the bulks one after another (a
        // bulk's folders are the next one's parents): no longer one add an
        // item in the order of its folder and siblings.
        const std::size_t perBulk =
            std::max<std::size_t>(1, std::min(offer->maxItems, PasteOptions{}.bulkItems));
        measured.leastRoundTrips =
            1 + 1 + static_cast<int>((measured.total + perBulk - 1) / perBulk);
    }
    const PasteCount count =
        offer ? PasteInBulks(service, clipboards, category, std::string(kRootKey), *offer, options)
                    .count
              : PasteInFlight(service, clipboards, category, std::string(kRootKey), options).count;
    measured.capped = capped;
#else
    // The service's budget refuses what would go after the deadline.
    (void)deadline;
    std::shared_ptr<SiteInfos> sites;
    // No cancel token on this path. The budget around the service refuses requests past the
    // deadline instead.
    const PasteCount count = PasteClipboards(service, clipboards, category, std::string(kRootKey),
                                             sites, [](const PastedItem&) {});
#endif
    measured.seconds = SecondsSince(start);
    measured.stored = static_cast<std::size_t>(count.added);
    // ok needs no failed item and every copied record stored.
    measured.ok = count.failed == 0 && measured.stored == measured.total;
    return measured;
}

Measured ImportFile(const ServiceClient& service, const std::filesystem::path& file,
                    Clock::time_point deadline) {
    const ImportFigures figures = ImportBookmarkFile(service, file, deadline);
    Measured measured;
    measured.seconds = figures.seconds;
    measured.leastRoundTrips = figures.leastRoundTrips;
    // total counts import steps, while stored counts the folders and sites added, so the two need
    // not match.
    measured.total = figures.steps;
    measured.stored =
        static_cast<std::size_t>(figures.counts.foldersAdded + figures.counts.sitesAdded);
    measured.capped = figures.capped;
    // ok needs a category, an unbroken connection and no failed folder or site. The note names the
    // missing category before a lost connection.
    measured.ok = !figures.noCategory && !figures.connectionLost &&
                  figures.counts.foldersFailed + figures.counts.sitesFailed == 0;
    if (figures.noCategory)
        measured.note = "no category";
    else if (figures.connectionLost)
        measured.note = "connection lost";
    return measured;
}

}  // namespace fav::bench
