/*
 * Tests that ImportRun carries a prepared bookmark plan to scripted fake services in three ways:
 * one request at a time through Step, in bulks through RunInBulks, and with several requests in
 * flight through RunInFlight. ScriptedService hands out indices from one counter that starts at
 * 100, so every expected parent number can be traced by hand. ScriptedBulkService records each
 * bulk body as plain text and answers with one index per entry. The tests check the send order,
 * the counts, the outcomes and the named failures. They also check how a refusal, a lost
 * connection or a cancel fails the items inside, stops the run or leaves the rest counted as not
 * sent.
 */
#include "exchange/import_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace fav {
namespace {

// A scripted service: folders and sites get indices from one counter, as the
// service gives them; names listed in `refuse` are refused, and after
// `answersBeforeLoss` answers the connection is gone.
struct ScriptedService {
    std::vector<std::string> refuse;
    // 1 << 30 answers is far more than any plan here needs, so by default the connection is never
    // lost.
    int answersBeforeLoss = 1 << 30;
    std::int32_t nextIndex = 100;
    std::vector<std::string> sent;  // "parent:name" in the order received

    std::mutex mutex;  // RunInFlight asks from several threads

    ImportAnswer Answer(std::int32_t parent, const std::string& name) {
        const std::lock_guard lock(mutex);
        if (answersBeforeLoss-- <= 0)
            return {0, true};
        sent.push_back(std::to_string(parent) + ":" + name);
        // A refused name is still recorded in `sent`, but it takes no index from the counter.
        if (std::find(refuse.begin(), refuse.end(), name) != refuse.end())
            return {};
        // Each stored item takes the next index; in SamplePlan, A gets 100, a1 101, B 102, b1 103
        // and top 104.
        return {nextIndex++, false};
    }

    ImportRequests Requests() {
        // Folder and site requests both go through Answer, so they share one index counter, one
        // refusal list and one answer budget.
        return {[this](std::int32_t parent, std::string& name) { return Answer(parent, name); },
                [this](std::int32_t parent, const ImportStep& site) {
                    return Answer(parent, site.name);
                }};
    }
};

ImportPlan SamplePlan() {
    // Folder A holds a1 and the nested folder B with b1, followed by top and a javascript: site;
    // the tests expect the javascript site never to be sent and to count in skippedUrls.
    return PrepareImport({
        Bookmark::Folder("A", {Bookmark::Site("a1", "http://a1/"),
                               Bookmark::Folder("B", {Bookmark::Site("b1", "http://b1/")})}),
        Bookmark::Site("top", "http://top/"),
        Bookmark::Site("js", "javascript:x"),
    });
}

ImportCounts RunToEnd(ImportRun& run, ScriptedService& service) {
    const ImportRequests requests = service.Requests();
    // Step returns false once nothing is left to send or the run has stopped.
    while (run.Step(requests)) {
    }
    return run.counts();
}

TEST(ImportRun, SendsEachItemUnderItsParentsNewIndex) {
    ImportRun run(SamplePlan());
    ScriptedService service;
    const ImportCounts counts = RunToEnd(run, service);
    // A goes under the root 0 and gets 100; a1 and B go under 100; a1 takes 101, so B gets 102 and
    // b1 is sent under 102.
    EXPECT_EQ(service.sent,
              (std::vector<std::string>{"0:A", "100:a1", "100:B", "102:b1", "0:top"}));
    EXPECT_EQ(counts.foldersAdded, 2);
    EXPECT_EQ(counts.sitesAdded, 3);
    EXPECT_EQ(
        counts.foldersFailed + counts.sitesFailed + counts.foldersNotSent + counts.sitesNotSent, 0);
    EXPECT_EQ(counts.skippedUrls, 1);
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(run.done(), run.total());
    EXPECT_TRUE(run.addedAnything());
}

TEST(ImportRun, ARefusedFolderFailsEverythingInsideItAndTheRestGoesOn) {
    ImportRun run(SamplePlan());
    ScriptedService service;
    service.refuse = {"B", "a1"};
    const ImportCounts counts = RunToEnd(run, service);
    // b1 is never sent because its folder B was refused, while the refusal of a1 does not keep its
    // sibling B from being sent.
    EXPECT_EQ(service.sent, (std::vector<std::string>{"0:A", "100:a1", "100:B", "0:top"}));
    EXPECT_EQ(counts.foldersAdded, 1);
    EXPECT_EQ(counts.sitesAdded, 1);
    EXPECT_EQ(counts.foldersFailed, 1);
    EXPECT_EQ(counts.sitesFailed, 2);  // a1 refused, b1 inside B
}

TEST(ImportRun, ALostConnectionOrACancelStopsAndCountsTheRest) {
    {
        ImportRun run(SamplePlan());
        ScriptedService service;
        // With two answers, A and a1 are stored and B meets the lost connection; the counts then
        // hold B as a folder not sent and b1 and top as sites not sent.
        service.answersBeforeLoss = 2;
        const ImportCounts counts = RunToEnd(run, service);
        EXPECT_TRUE(run.connectionLost());
        EXPECT_EQ(counts.foldersAdded + counts.sitesAdded, 2);
        EXPECT_EQ(counts.foldersNotSent, 1);
        EXPECT_EQ(counts.sitesNotSent, 2);
    }
    {
        ImportRun run(SamplePlan());
        ScriptedService service;
        const ImportRequests requests = service.Requests();
        // The first Step sends only A; after Cancel, the next Step sends nothing and returns
        // false, leaving B and the sites a1, b1 and top not sent.
        ASSERT_TRUE(run.Step(requests));
        run.Cancel();
        EXPECT_FALSE(run.Step(requests));
        EXPECT_TRUE(run.cancelled());
        EXPECT_EQ(service.sent.size(), 1u);
        EXPECT_EQ(run.counts().foldersAdded, 1);
        EXPECT_EQ(run.counts().foldersNotSent, 1);
        EXPECT_EQ(run.counts().sitesNotSent, 3);
    }
}

// A scripted bulk service: each body as its lines with the names in plain
// text ("F,#1,B"), indexes from one counter; a body holding a name in
// `refuse` is refused whole, and after `answersBeforeLoss` bulks the
// connection is gone.
struct ScriptedBulkService {
    std::vector<std::string> refuse;
    int answersBeforeLoss = 1 << 30;
    std::int32_t nextIndex = 100;
    std::vector<std::string> bodies;

    ImportBulkRequests Requests() {
        ImportBulkRequests requests;
        // Names stay in plain text so the bodies can be compared as strings; sites get the url "u"
        // and folders an empty one.
        requests.encipher = [](const ImportStep& step, BulkAddEntry& entry) {
            entry.name = step.name;  // plain, for the test to read
            entry.url = step.isFolder ? "" : "u";
            return true;
        };
        requests.storedFolderNameTaken = [](std::int32_t, const std::string&) { return false; };
        requests.addBulk = [this](const std::string& body, std::size_t entries) {
            if (answersBeforeLoss-- <= 0)
                return ImportBulkAnswer{{}, true};
            bodies.push_back(body);
            for (const std::string& name : refuse) {
                // A folder line ends with its name followed by a newline, and a site line has more
                // fields after the name, so both patterns are searched.
                if (body.find("," + name + "\n") != std::string::npos ||
                    body.find("," + name + ",") != std::string::npos)
                    return ImportBulkAnswer{};
            }
            ImportBulkAnswer answer;
            // Indexes follow the order of the entries in the body.
            for (std::size_t i = 0; i < entries; ++i)
                answer.indexes.push_back(nextIndex++);
            return answer;
        };
        return requests;
    }
};

TEST(ImportRunInBulks, BulksOfTheBoundReferToEarlierBulksByIndex) {
    ImportRun run(SamplePlan());
    ScriptedBulkService service;
    ImportRunOptions options;
    options.bulkItems = 2;
    // The byte bound of 1 << 20 is far above these bodies, so only bulkItems = 2 splits them.
    run.RunInBulks(service.Requests(), {1 << 20, 100}, options);
    // A, a1 | B (into A, stored as 100), b1 | top.
    EXPECT_EQ(service.bodies,
              (std::vector<std::string>{"F,0,A\nS,#1,a1,u,,,\n", "F,100,B\nS,#1,b1,u,,,\n",
                                        "S,0,top,u,,,\n"}));
    EXPECT_EQ(run.counts().foldersAdded, 2);
    EXPECT_EQ(run.counts().sitesAdded, 3);
    EXPECT_TRUE(run.finished());
    EXPECT_FALSE(run.cancelled());
    // The first bulk took 100 and 101, so B, the third step, got 102, and b1 is sent under it.
    EXPECT_EQ(run.outcomes()[2].index, 102);  // B
}

TEST(ImportRunInBulks, ARefusedBulkFailsItsStepsAndWhatIsInsideThemAndTheRestGoesOn) {
    ImportRun run(SamplePlan());
    ScriptedBulkService service;
    service.refuse = {"a1"};
    ImportRunOptions options;
    options.bulkItems = 2;
    run.RunInBulks(service.Requests(), {1 << 20, 100}, options);
    // A and a1 refused together; B and b1 fall with A; top is stored.
    EXPECT_EQ(service.bodies.size(), 2u);
    EXPECT_EQ(run.counts().sitesAdded, 1);
    EXPECT_EQ(run.counts().foldersFailed, 2);
    EXPECT_EQ(run.counts().sitesFailed, 2);
    ASSERT_EQ(run.failures().size(), 4u);
    EXPECT_EQ(run.failures()[0].reason, ImportFailureReason::Refused);
    EXPECT_EQ(run.failures()[2].reason, ImportFailureReason::InsideRefusedFolder);
}

TEST(ImportRunInBulks, ALostConnectionStopsAndTheBytesBoundSplitsBulks) {
    ImportRun run(SamplePlan());
    ScriptedBulkService service;
    service.answersBeforeLoss = 1;
    // A and a1 fit the bytes, B then goes alone and is lost.
    run.RunInBulks(service.Requests(), {20, 100}, {});
    EXPECT_EQ(service.bodies, (std::vector<std::string>{"F,0,A\nS,#1,a1,u,,,\n"}));
    EXPECT_TRUE(run.connectionLost());
    EXPECT_EQ(run.counts().foldersAdded + run.counts().sitesAdded, 2);
    EXPECT_EQ(run.counts().unconfirmed, 1) << "the lost bulk's B may be stored";
    EXPECT_EQ(run.counts().foldersNotSent + run.counts().sitesNotSent, 3);
}

// With one request in flight RunInFlight sends what Step sends, in the same
// order; with more, the same counts.
TEST(ImportRunInFlight, SendsAndCountsAsStepDoes) {
    // Each case is first run through Step as a reference, and its counts and sent list are the
    // expectations for RunInFlight.
    struct Case {
        const char* name;
        std::vector<std::string> refuse;
        int answersBeforeLoss;
    };
    const Case cases[] = {
        {"all stored", {}, 1 << 30},
        {"a refused folder and site", {"B", "a1"}, 1 << 30},
        {"the connection lost", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportRun stepped(SamplePlan());
        ScriptedService reference;
        reference.refuse = c.refuse;
        reference.answersBeforeLoss = c.answersBeforeLoss;
        const ImportCounts expected = RunToEnd(stepped, reference);
        // With a window of 1 the sent order must match Step exactly; with 4, the split among the
        // counts is compared only while the connection holds.
        for (const std::size_t window : {1u, 4u}) {
            SCOPED_TRACE(window);
            ImportRun run(SamplePlan());
            ScriptedService service;
            service.refuse = c.refuse;
            service.answersBeforeLoss = c.answersBeforeLoss;
            ImportRunOptions options;
            options.window = window;
            run.RunInFlight(service.Requests(), options);
            EXPECT_TRUE(run.finished());
            EXPECT_EQ(run.connectionLost(), stepped.connectionLost());
            const ImportCounts& counts = run.counts();
            // When several requests are in flight as the connection goes, which of them were
            // stored can differ, so only the total is compared below.
            if (window == 1 || !run.connectionLost()) {
                EXPECT_EQ(counts.foldersAdded, expected.foldersAdded);
                EXPECT_EQ(counts.sitesAdded, expected.sitesAdded);
                EXPECT_EQ(counts.foldersFailed, expected.foldersFailed);
                EXPECT_EQ(counts.sitesFailed, expected.sitesFailed);
                EXPECT_EQ(counts.foldersNotSent, expected.foldersNotSent);
                EXPECT_EQ(counts.sitesNotSent, expected.sitesNotSent);
            }
            if (window == 1) {
                EXPECT_EQ(service.sent, reference.sent);
            }
            // Every step ends in exactly one of these six counts; the skipped javascript site is
            // not among the steps, so the sum is total(), here 5.
            EXPECT_EQ(counts.foldersAdded + counts.sitesAdded + counts.foldersFailed +
                          counts.sitesFailed + counts.foldersNotSent + counts.sitesNotSent,
                      static_cast<int>(run.total()));
            // Side by side, every request in flight when the connection went
            // may have lost its answer; one at a time, only the one sent.
            if (!run.connectionLost())
                EXPECT_EQ(counts.unconfirmed, 0);
            else if (window == 1)
                EXPECT_EQ(counts.unconfirmed, 1);
            else
                EXPECT_TRUE(counts.unconfirmed >= 1 &&
                            counts.unconfirmed <= static_cast<int>(window))
                    << counts.unconfirmed;
        }
    }
}

// Step-by-step outcomes: b1 is Skipped because it lies inside the refused B, and the first step's
// index is the first one handed out, 100.
TEST(ImportRunInFlight, EachStepHasItsOutcome) {
    ImportRun run(SamplePlan());
    ScriptedService service;
    service.refuse = {"B", "a1"};
    run.RunInFlight(service.Requests(), {});
    std::vector<ItemOutcome> outcomes;
    for (const ImportItemOutcome& outcome : run.outcomes())
        outcomes.push_back(outcome.outcome);
    // A, a1, B, b1 (inside the refused B), top
    EXPECT_EQ(outcomes, (std::vector<ItemOutcome>{ItemOutcome::Stored, ItemOutcome::Refused,
                                                  ItemOutcome::Refused, ItemOutcome::Skipped,
                                                  ItemOutcome::Stored}));
    EXPECT_EQ(run.outcomes().front().index, 100);
}

TEST(ImportRunInFlight, ACancelStopsBetweenRequestsAndCountsTheRest) {
    ImportRun run(SamplePlan());
    ScriptedService service;
    CancelToken cancel;
    ImportRunOptions options;
    options.window = 1;
    options.cancel = &cancel;
    std::size_t reports = 0;
    // The callback cancels once two requests have finished; with a window of 1, no third request
    // has been sent by then, so only A and a1 reach the service.
    options.progress = [&](const BulkProgress& progress) {
        reports = progress.finished;
        if (progress.finished == 2)
            cancel.Cancel();
    };
    run.RunInFlight(service.Requests(), options);
    EXPECT_TRUE(run.cancelled());
    EXPECT_FALSE(run.connectionLost());
    EXPECT_EQ(service.sent, (std::vector<std::string>{"0:A", "100:a1"}));
    EXPECT_EQ(reports, 2u);
    EXPECT_EQ(run.counts().foldersAdded, 1);
    EXPECT_EQ(run.counts().sitesAdded, 1);
    EXPECT_EQ(run.counts().foldersNotSent, 1);
    EXPECT_EQ(run.counts().sitesNotSent, 2);
}

TEST(ImportRun, NamesEachItemThatWasRefusedOrNotSent) {
    ImportRun run(SamplePlan());
    ScriptedService service;
    service.refuse = {"B"};
    // A refused B still uses an answer, and b1 inside it is never sent, so the fourth call is
    // top's, which finds the connection gone.
    service.answersBeforeLoss = 3;  // A, a1, B answered; top finds the connection gone
    RunToEnd(run, service);
    struct Expected {
        ImportFailureReason reason;
        std::string where;
        std::string name;
        std::string url;
    };
    // `where` is the slash-joined path of the parent folders' names, and it is empty at the top
    // level.
    const std::vector<Expected> expected = {
        {ImportFailureReason::Refused, "A", "B", ""},
        {ImportFailureReason::InsideRefusedFolder, "A/B", "b1", "http://b1/"},
        {ImportFailureReason::NotSent, "", "top", "http://top/"},
    };
    ASSERT_EQ(run.failures().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ImportFailure& failure = run.failures()[i];
        EXPECT_EQ(failure.reason, expected[i].reason) << i;
        EXPECT_EQ(failure.where, expected[i].where) << i;
        EXPECT_EQ(failure.name, expected[i].name) << i;
        EXPECT_EQ(failure.url, expected[i].url) << i;
    }
    EXPECT_TRUE(run.failures()[0].isFolder);
}

TEST(ImportRun, SendsTopLevelItemsIntoTheChosenFolder) {
    // Folder 42 already holds a folder A with index 43, so the imported A is matched to it rather
    // than added, and a1 goes to 43; x takes 100, a1 101, and the new N 102, so n1 goes under 102.
    ImportTarget target;
    target.folder = 42;
    target.folders = {{42, 0, "받은 편지"}, {43, 42, "A"}};
    ImportRun run(PrepareImport({Bookmark::Site("x", "http://x/"),
                                 Bookmark::Folder("A", {Bookmark::Site("a1", "http://a1/")}),
                                 Bookmark::Folder("N", {Bookmark::Site("n1", "http://n1/")})},
                                target));
    ScriptedService service;
    RunToEnd(run, service);
    EXPECT_EQ(service.sent, (std::vector<std::string>{"42:x", "43:a1", "42:N", "102:n1"}));
}

TEST(ImportRun, AnEmptyPlanIsDoneAtOnce) {
    // A plan whose only item is a javascript: site has no steps, so the first Step returns false
    // and nothing is sent.
    ImportRun run(PrepareImport({Bookmark::Site("js", "javascript:x")}));
    ScriptedService service;
    EXPECT_FALSE(run.Step(service.Requests()));
    EXPECT_FALSE(run.addedAnything());
    EXPECT_EQ(run.counts().skippedUrls, 1);
}

}  // namespace
}  // namespace fav
