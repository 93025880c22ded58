// A paste with several requests in flight, over HTTP against a loopback
// service that stores what it is sent: the order the service keeps, how many
// go at once, and a summary that says exactly what was stored.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "scripted_service.h"
#include "scripted_socket_server.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/session_state.h"
#include "service/transport_client.h"

namespace fav {
namespace {

using testing::KeptAnswer;
using testing::ScriptedRequest;
using testing::ScriptedSocketServer;
using testing::SendAll;
using Then = ScriptedSocketServer::Then;

// Stores folders and sites as the service does: a new index each, appended
// to its folder's children in the order the adds arrive. Refuses the names
// in `refused`; takes the add of `lostName`, stores it, and drops the
// connection without an answer. The first `gate` site adds are held until
// that many adds are in flight, so the test sees the window filled (sites of
// different folders may go together; the folders wait for each other).
class LoopbackStore {
public:
    LoopbackStore()
        : server_([this](const ScriptedRequest& request, int fd) { return Serve(request, fd); }) {
        Session() = SessionState{};
        Session().CurrentUserId = "hong";
        Session().SessionCipherKey = DeriveSessionKey("hong");
    }
    ~LoopbackStore() { CloseIdleConnections(); }

    ServiceClient Client() const { return TransportServiceClient(server_.baseUrl()); }

    std::set<std::string> refused;
    std::string lostName;
    std::size_t gate = 0;

    // Children's names by the parent's index, in stored order.
    std::map<int, std::vector<std::string>> children() const {
        const std::lock_guard lock(mutex_);
        return children_;
    }
    std::map<int, std::string> stored() const {
        const std::lock_guard lock(mutex_);
        return stored_;
    }
    std::size_t maxInFlight() const {
        const std::lock_guard lock(mutex_);
        return maxInFlight_;
    }
    int requestsAfterLoss() const {
        const std::lock_guard lock(mutex_);
        return requestsAfterLoss_;
    }

private:
    Then Serve(const ScriptedRequest& raw, int fd) {
        const std::string base = server_.baseUrl();
        const auto request = testing::DecodeRequestUrl(base, base + raw.target.substr(1));
        if (!request)
            return Then::Close;
        if (request->op == Op::FavoriteCheckExist) {
            SendAll(fd, KeptAnswer("NO EXIST"));
            return Then::KeepOpen;
        }
        const std::string name = DecryptText(request->values.at(2));
        const int parent = std::stoi(request->values.at(1));
        std::unique_lock lock(mutex_);
        requestsAfterLoss_ += lost_ ? 1 : 0;
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        changed_.notify_all();
        if (held_ < gate && name.starts_with("사이트")) {
            ++held_;
            changed_.wait_for(lock, std::chrono::seconds(20),
                              [&] { return opened_ || inFlight_ >= gate; });
            opened_ = true;
            changed_.notify_all();
        }
        --inFlight_;
        if (refused.count(name) != 0) {
            lock.unlock();
            SendAll(fd, KeptAnswer("ERROR"));
            return Then::KeepOpen;
        }
        const int index = next_++;
        stored_[index] = name;
        children_[parent].push_back(name);
        if (name == lostName) {
            lost_ = true;
            return Then::Close;  // stored, and the answer never goes out
        }
        lock.unlock();
        SendAll(fd, KeptAnswer("OK," + std::to_string(index)));
        return Then::KeepOpen;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 100;
    std::map<int, std::string> stored_;
    std::map<int, std::vector<std::string>> children_;
    std::size_t inFlight_ = 0, maxInFlight_ = 0, held_ = 0;
    bool opened_ = false;
    bool lost_ = false;
    int requestsAfterLoss_ = 0;
    ScriptedSocketServer server_;  // last: stopped before what it uses
};

// "여행" { "폴더0" { "사이트0-0" … }, … "폴더3" { … } } as a copy walk lists it.
Clipboards TravelCopy(int folders, int sites) {
    SiteInfos list;
    Clipboards clipboards;
    AddCopiedNode(clipboards, &list, "fld1", "여행", "");
    int key = 2;
    for (int f = 0; f < folders; ++f) {
        const std::string folderKey = "fld" + std::to_string(key++);
        AddCopiedNode(clipboards, &list, folderKey, "폴더" + std::to_string(f), "fld1");
        for (int s = 0; s < sites; ++s) {
            const std::string siteKey = "site" + std::to_string(key++);
            auto site = list.Add(siteKey);
            site->sitename = "사이트" + std::to_string(f) + "-" + std::to_string(s);
            site->url = "http://site" + std::to_string(s) + ".example/";
            AddCopiedNode(clipboards, &list, siteKey, "", folderKey);
        }
    }
    return clipboards;
}

// Each folder's children in the copied order: what the service must end with.
std::vector<std::vector<std::string>> CopiedOrder(const Clipboards& clipboards) {
    std::map<std::string, std::vector<std::string>> byParent;
    for (const Clipboards::Record& record : clipboards) {
        if (!record->parent_key.empty())
            byParent[record->parent_key].push_back(record->item_name);
    }
    std::vector<std::vector<std::string>> order;
    for (auto& [parent, names] : byParent)
        order.push_back(names);
    std::sort(order.begin(), order.end());
    return order;
}

TEST(PasteInFlight, TheServiceKeepsTheCopiedOrderWithTheWindowFilled) {
    LoopbackStore store;
    store.gate = 4;
    const Clipboards clipboards = TravelCopy(4, 6);
    PasteOptions options;
    options.window = 4;
    std::size_t progressCalls = 0;
    options.progress = [&](const BulkProgress& progress) {
        ++progressCalls;
        EXPECT_EQ(progress.total, 29u);
    };
    const PasteResult result = PasteInFlight(store.Client(), clipboards, 7, "fld50", options);

    EXPECT_EQ(result.count.added, 29);
    EXPECT_EQ(result.count.failed, 0);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.connectionLost);
    EXPECT_EQ(progressCalls, 29u);
    EXPECT_EQ(store.maxInFlight(), 4u);
    // Every folder's children, as the service stored them, in copied order.
    std::vector<std::vector<std::string>> stored;
    for (auto& [parent, names] : store.children()) {
        if (parent != 50)
            stored.push_back(names);
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, CopiedOrder(clipboards));
    EXPECT_EQ(store.children().at(50), std::vector<std::string>{"여행"});

    // What is shown is what the service stored, under the stored folders.
    std::shared_ptr<SiteInfos> sites;
    std::map<int, std::string> shown;
    ShowPasted(result, sites, [&](const PastedItem& item) { shown[item.idx] = item.name; });
    EXPECT_EQ(shown, store.stored());
    ASSERT_TRUE(sites);
    EXPECT_EQ(sites->Count(), 24);
}

// A refused folder sends its children to the top level; a lost answer stops
// the paste, and the summary says what was stored and what may have been.
TEST(PasteInFlight, AFailureInTheMiddleEndsWithWhatWasStored) {
    LoopbackStore store;
    store.refused = {"폴더1"};
    store.lostName = "사이트2-3";
    const Clipboards clipboards = TravelCopy(4, 6);
    PasteOptions options;
    options.window = 3;
    const PasteResult result = PasteInFlight(store.Client(), clipboards, 7, "fld50", options);

    EXPECT_TRUE(result.connectionLost);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.unconfirmed, 1);
    EXPECT_EQ(result.count.added + result.count.failed, 29);
    // The items said to be stored are exactly those the service holds, less
    // the one whose answer was lost.
    std::map<int, std::string> stored = store.stored();
    std::map<int, std::string> said;
    for (const PasteItemOutcome& item : result.items) {
        if (item.outcome == ItemOutcome::Stored)
            said[item.item.idx] = item.item.name;
    }
    int lostIndex = 0;
    for (const auto& [index, name] : stored)
        lostIndex = name == store.lostName ? index : lostIndex;
    stored.erase(lostIndex);
    EXPECT_EQ(said, stored);
    // The refused folder's sites went to the top level, in their order.
    const std::vector<std::string> top = store.children()[0];
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front(), "사이트1-0");
    // Nothing after the lost site in its folder was sent.
    for (const PasteItemOutcome& item : result.items) {
        if (item.item.name == "사이트2-4" || item.item.name == "사이트2-5")
            ADD_FAILURE() << "sent after the loss: " << item.item.name;
    }
}

TEST(PasteInFlight, ACancelStopsBetweenRequests) {
    LoopbackStore store;
    const Clipboards clipboards = TravelCopy(4, 6);
    CancelToken cancel;
    PasteOptions options;
    options.window = 1;
    options.cancel = &cancel;
    options.progress = [&](const BulkProgress& progress) {
        if (progress.finished == 10)
            cancel.Cancel();
    };
    const PasteResult result = PasteInFlight(store.Client(), clipboards, 7, "fld50", options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.count.added, 10);
    EXPECT_EQ(result.count.failed, 19);
    EXPECT_EQ(store.stored().size(), 10u);
}

// A paste on a worker thread goes for the user its job was started for,
// whatever the session says meanwhile (a logout clears it).
TEST(PasteInFlight, SendsForTheJobsUserNotTheSessions) {
    Session() = SessionState{};
    Session().CurrentUserId = "hong";
    Session().SessionCipherKey = DeriveSessionKey("hong");
    std::mutex mutex;
    std::vector<std::string> urls;
    int next = 100;
    const ServiceClient service("http://127.0.0.1:9/", [&](const std::string& url) {
        const std::lock_guard lock(mutex);
        urls.push_back(url);
        if (url.find("favorite_check_exist.vkp") != std::string::npos)
            return std::string("NO EXIST");
        return "OK," + std::to_string(next++);
    });
    const CancelToken cancel;
    PasteOptions options;
    options.window = 4;
    const PasteResult result =
        PasteInFlight(service.ForJob("kim", cancel), TravelCopy(2, 3), 7, "fld50", options);
    EXPECT_EQ(result.count.added, 9);
    ASSERT_FALSE(urls.empty());
    for (const std::string& url : urls)
        EXPECT_NE(url.find("?id=kim&"), std::string::npos) << url;
}

}  // namespace
}  // namespace fav
