// The program's transport under request objects: an answer is handed over
// while it arrives and the window's loop runs meanwhile, giving up the
// request stops the pieces, hung transfers never hold up the next request,
// and a request sent from the window's thread is refused instead of
// freezing the window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/request.h"
#include "app/request_task.h"
#include "gui_test_support.h"
#include "loopback_ports.h"

namespace fav {
namespace {

// A one-shot HTTP server that sends the head and the first part of a body,
// then the rest once released, and then waits for the client to close its end.
class TwoPartServer final {
public:
    TwoPartServer(std::string first, std::string rest) {
        fd_ = testing::BindLoopback(port_);
        ::listen(fd_, 1);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size() + rest.size()) +
            "\r\nConnection: close\r\n\r\n";
        std::shared_future<void> released = release_.get_future().share();
        clientGone_ = clientGonePromise_.get_future().share();
        thread_ = std::thread([this, head, first, rest, released] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) {
                clientGonePromise_.set_value();
                return;
            }
            client_ = client;
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            const std::string start = head + first;
            (void)::send(client, start.data(), start.size(), MSG_NOSIGNAL);
            firstSent_ = true;
            released.wait();
            (void)::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
            // The whole body is out: a client still reading takes it and
            // closes, one that stopped has closed already.
            ::shutdown(client, SHUT_WR);
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            client_ = -1;
            ::close(client);
            clientGonePromise_.set_value();
        });
    }
    ~TwoPartServer() {
        Release();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    TwoPartServer(const TwoPartServer&) = delete;
    TwoPartServer& operator=(const TwoPartServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/list"; }
    // Whether a client is connected and has not closed its end, while the
    // rest of the answer waits.
    bool ClientWaiting() const {
        const int client = client_;
        char byte = 0;
        return client >= 0 && ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
               (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    void Release() {
        std::call_once(released_, [this] { release_.set_value(); });
    }
    // Whether the head and the first part have gone to a client.
    bool FirstPartSent() const { return firstSent_; }
    // Returns once the released answer is out and the client has closed its
    // connection: its transfer has ended, whatever it did with the rest.
    void WaitUntilClientGone() const { clientGone_.wait(); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> client_{-1};
    std::atomic<bool> firstSent_{false};
    std::promise<void> release_;
    std::once_flag released_;
    std::promise<void> clientGonePromise_;
    std::shared_future<void> clientGone_;
    std::thread thread_;
};

// The pieces a sink was given, safe to read from the waiting thread.
struct Pieces {
    std::mutex mutex;
    std::vector<std::string> got;
    std::size_t Count() {
        const std::lock_guard lock(mutex);
        return got.size();
    }
    std::string Joined() {
        const std::lock_guard lock(mutex);
        std::string joined;
        for (const std::string& piece : got)
            joined += piece;
        return joined;
    }
};

// A form on screen whose cancel button gives up the request under way.
struct CancelForm final {
    CancelForm() : cancel(new QPushButton(QStringLiteral("취소"), &window)) {
        cancel->setAccessibleName(QStringLiteral("취소"));
        (new QVBoxLayout(&window))->addWidget(cancel);
        LetAbandonRequest(cancel);
        window.show();
    }
    QWidget window;
    QPushButton* cancel;
};

}  // namespace

class StreamedFetchTest final : public QObject {
    Q_OBJECT

private slots:
    void piecesArriveWhileTheWindowPaints();
    void abandoningStopsThePieces();
    void abandonedTransfersNeverHoldUpTheNextRequest();
    void aRequestFromTheWindowsThreadIsRefused();
};

namespace {

// A streamed list request through the program's client, as a window's job
// sends it; `ended` is set once the job's transfer has returned.
RequestAwaiter<StreamOutcome> StreamList(QObject* context, const std::string& url,
                                         std::function<bool(std::string_view)> sink,
                                         std::shared_ptr<std::atomic<bool>> ended = nullptr) {
    return StartJob(context, [client = JobServiceClient(url), sink = std::move(sink),
                              ended](const JobControl& control) {
        const ServiceClient job = client.ForJob("u", control.cancel);
        const StreamOutcome outcome = job.CallStreamed(Op::FavoriteList, {"1"}, false, sink);
        if (ended)
            ended->store(true);
        return outcome;
    });
}

template <typename T>
Task<T> Awaited(RequestAwaiter<T> awaiter) {
    co_return co_await awaiter;
}

}  // namespace

void StreamedFetchTest::piecesArriveWhileTheWindowPaints() {
    QWidget window;
    TwoPartServer server("START\nFOLDER,1,0,a,Y\nSITE,2,1,", "b,c,,,\nEND  ");
    Pieces pieces;
    // The window's event loop runs during the transfer: this timer sees the
    // first lines already handed over, then lets the rest come.
    bool sawFirstLinesEarly = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (pieces.Joined() != "START\nFOLDER,1,0,a,Y\n")
            return;
        poll.stop();
        sawFirstLinesEarly = true;
        server.Release();
    });
    poll.start();
    auto streaming = StreamList(&window, server.url(), [&](std::string_view piece) {
        const std::lock_guard lock(pieces.mutex);
        pieces.got.emplace_back(piece);
        return true;
    });
    QCOMPARE(testing::Finish(Awaited(streaming)), StreamOutcome::Complete);
    QVERIFY(sawFirstLinesEarly);
    QCOMPARE(pieces.Joined(), std::string("START\nFOLDER,1,0,a,Y\nSITE,2,1,b,c,,,\nEND"));
}

void StreamedFetchTest::abandoningStopsThePieces() {
    CancelForm form;
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    QPushButton* cancel = form.cancel;

    TwoPartServer server("START\nFOLDER,1,0,a,Y\n", "SITE,2,1,b,c,,,\nEND");
    std::atomic<int> calls{0};
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto streaming = StreamList(
        &form.window, server.url(), [&calls](std::string_view) { return ++calls > 0; }, ended);
    QPointer<Request> request = streaming.request();
    Task<StreamOutcome> waiting = Awaited(streaming);
    QTRY_VERIFY(calls > 0);
    const int callsWhenAbandoned = calls;
    // The held input lets the form's cancel through, and it ends the request.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(request.isNull() || request->outcome() == Request::Outcome::Cancelled);
    QVERIFY(!waiting.Done());  // a cancelled request never resumes its command

    // The rest of the answer comes after the user gave up: the transfer
    // ends without handing it to anybody.
    server.Release();
    QTRY_VERIFY(ended->load());
    QCOMPARE(calls.load(), callsWhenAbandoned);
}

void StreamedFetchTest::abandonedTransfersNeverHoldUpTheNextRequest() {
    QWidget window;
    // More hung transfers than the program keeps threads for, each given up
    // while its answer is still missing its end.
    std::vector<std::unique_ptr<TwoPartServer>> hung;
    // Each is given up once its server has sent the first part, so every
    // transfer is connected and hung, however slowly the machine runs.
    for (int i = 0; i < 6; ++i) {
        hung.push_back(std::make_unique<TwoPartServer>("OK", "-never"));
        auto streaming =
            StreamList(&window, hung.back()->url(), [](std::string_view) { return true; });
        TwoPartServer* server = hung.back().get();
        QTRY_VERIFY(server->ClientWaiting());
        streaming.request()->Cancel();
    }
    // The next request is served beside all of them, not after the first
    // has given up: every hung transfer is still waiting when it is answered.
    TwoPartServer answering("OK", "");
    answering.Release();
    std::string answer;
    auto streaming = StreamList(&window, answering.url(), [&answer](std::string_view piece) {
        answer += piece;
        return true;
    });
    QCOMPARE(testing::Finish(Awaited(streaming)), StreamOutcome::Complete);
    QCOMPARE(answer, std::string("OK"));
    for (const auto& server : hung)
        QVERIFY(server->ClientWaiting());
    // The hung transfers end once their servers finish their answers.
}

void StreamedFetchTest::aRequestFromTheWindowsThreadIsRefused() {
    TwoPartServer server("OK", "");
    server.Release();
    const ServiceClient client = JobServiceClient(server.url());
    QTest::ignoreMessage(QtCriticalMsg,
                         "favorite: a request was sent from the window's thread and refused");
    QCOMPARE(client.Get(server.url()), std::string());
    QTest::ignoreMessage(QtCriticalMsg,
                         "favorite: a request was sent from the window's thread and refused");
    bool handed = false;
    QCOMPARE(client.CallStreamed(Op::FavoriteList, {"1"}, false,
                                 [&handed](std::string_view) { return handed = true; }),
             StreamOutcome::NoConnection);
    QVERIFY(!handed);
    QVERIFY(!server.ClientWaiting());
}

}  // namespace fav

QTEST_MAIN(fav::StreamedFetchTest)
#include "tst_streamed_fetch.moc"
