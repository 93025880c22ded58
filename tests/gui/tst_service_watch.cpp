// The watch of the account at the service, against a scripted server: a
// reported change is told once and the watch renewed from it; a service that
// does not know the request is not watched; failures pause, longer each
// time; a session ended at the service is told while the watch lives.
#include <QTest>
#include <string>
#include <vector>

#include "main/service_watch.h"
#include "service/session_state.h"
#include "stub_server.h"

namespace fav::testing {

class ServiceWatchTest final : public QObject {
    Q_OBJECT

private slots:
    void init() { Session().CurrentUserId = "watcher"; }
    void aChangeIsToldOnceAndTheWatchGoesOnFromIt();
    void aServiceWithoutTheWatchIsNotWatched();
    void failuresPauseLongerEachTime();
    void aSessionEndedAtTheServiceIsTold();
};

namespace {

ServiceWatch::Setup SetupFor(const StubServer& server) {
    ServiceWatch::Setup setup;
    setup.baseUrl = server.baseUrl();
    setup.firstPause = std::chrono::milliseconds(100);
    setup.maxPause = std::chrono::milliseconds(400);
    return setup;
}

}  // namespace

void ServiceWatchTest::aChangeIsToldOnceAndTheWatchGoesOnFromIt() {
    // Revision 7 past the 5 known: told; asked again from 7, nothing new.
    StubServer server(Always("OK,7"));
    ServiceWatch watch(SetupFor(server));
    std::vector<std::int64_t> told;
    connect(&watch, &ServiceWatch::Changed, this,
            [&told](std::int64_t revision) { told.push_back(revision); });
    watch.Start(5);
    QTRY_VERIFY(server.targets().size() >= 2);
    const std::vector<std::string> targets = server.targets();
    QVERIFY2(targets[0].starts_with("/watch.vkp?id=watcher&since=5&key="), targets[0].c_str());
    QVERIFY2(targets[1].starts_with("/watch.vkp?id=watcher&since=7&key="), targets[1].c_str());
    QCOMPARE(told, std::vector<std::int64_t>{7});
    // An answer at once with nothing new is not asked again in a tight loop.
    QTest::qWait(500);
    QVERIFY(server.targets().size() <= 3);
    QVERIFY(watch.Running());
}

void ServiceWatchTest::aServiceWithoutTheWatchIsNotWatched() {
    StubServer server(Always("<html>Not Found</html>", 404));
    ServiceWatch watch(SetupFor(server));
    watch.Start(3);
    QTRY_VERIFY(watch.OlderService());
    QVERIFY(!watch.Running());
    QTest::qWait(300);
    QCOMPARE(server.targets().size(), std::size_t{1});
    watch.Start(4);  // asked again later: still not watched
    QTest::qWait(200);
    QCOMPARE(server.targets().size(), std::size_t{1});
}

void ServiceWatchTest::failuresPauseLongerEachTime() {
    StubServer server(Always("ERROR"));
    ServiceWatch watch(SetupFor(server));
    watch.Start(1);
    // Pauses of 100, 200, 400, 400 ms: about five requests in 1.2 s, not
    // hundreds.
    QTest::qWait(1200);
    const std::size_t asked = server.targets().size();
    QVERIFY2(asked >= 3 && asked <= 6, std::to_string(asked).c_str());
    QVERIFY(watch.Running());
    QVERIFY(!watch.OlderService());
}

void ServiceWatchTest::aSessionEndedAtTheServiceIsTold() {
    StubServer server(Always("NO SESSION", 401));
    ServiceWatch::Setup setup = SetupFor(server);
    std::vector<std::string> ended;
    setup.sessionEnded = [&ended](const std::string& url) { ended.push_back(url); };
    ServiceWatch watch(std::move(setup));
    watch.Start(9);
    QTRY_COMPARE(ended.size(), std::size_t{1});
    QVERIFY(ended[0].find("watch.vkp") != std::string::npos);
    QVERIFY(!watch.Running());
    QTest::qWait(300);
    QCOMPARE(server.targets().size(), std::size_t{1});
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::ServiceWatchTest)
#include "tst_service_watch.moc"
