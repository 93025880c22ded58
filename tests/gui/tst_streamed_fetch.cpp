// The painting fetch that hands an answer over while it arrives: the window
// keeps painting, the pieces come during the transfer, and giving up the
// request stops the pieces at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

#include "app/blocking_fetch.h"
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
};

void StreamedFetchTest::piecesArriveWhileTheWindowPaints() {
    TwoPartServer server("START\nFOLDER,1,0,a,Y\nSITE,2,1,", "b,c,,,\nEND  ");
    Pieces pieces;
    // The window's event loop runs during the wait: this timer sees the first
    // lines already handed over, then lets the rest come.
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
    const StreamOutcome outcome = StreamWhilePainting(server.url(), [&](std::string_view piece) {
        const std::lock_guard lock(pieces.mutex);
        pieces.got.emplace_back(piece);
        return true;
    });
    QCOMPARE(outcome, StreamOutcome::Complete);
    QVERIFY(sawFirstLinesEarly);
    QCOMPARE(pieces.Joined(), std::string("START\nFOLDER,1,0,a,Y\nSITE,2,1,b,c,,,\nEND"));
}

void StreamedFetchTest::abandoningStopsThePieces() {
    CancelForm form;
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    QPushButton* cancel = form.cancel;

    TwoPartServer server("START\nFOLDER,1,0,a,Y\n", "SITE,2,1,b,c,,,\nEND");
    std::atomic<int> calls{0};
    int callsWhenAbandoned = -1;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (calls == 0)
            return;
        poll.stop();
        QTest::mouseClick(cancel, Qt::LeftButton);
        callsWhenAbandoned = calls;
    });
    poll.start();
    const StreamOutcome outcome =
        StreamWhilePainting(server.url(), [&](std::string_view) { return ++calls > 0; });
    QCOMPARE(outcome, StreamOutcome::NoConnection);
    QVERIFY(callsWhenAbandoned > 0);

    // The rest of the answer comes after the user gave up: nobody takes it.
    // Once the client has closed its connection its transfer is over, so a
    // piece handed on would have been counted by then.
    server.Release();
    server.WaitUntilClientGone();
    QCOMPARE(calls.load(), callsWhenAbandoned);
}

void StreamedFetchTest::abandonedTransfersNeverHoldUpTheNextRequest() {
    CancelForm form;
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    QPushButton* cancel = form.cancel;

    // More hung transfers than the program keeps threads for, each given up
    // by the user while its answer is still missing its end.
    std::vector<std::unique_ptr<TwoPartServer>> hung;
    // Each is given up once its server has sent the first part, so every
    // transfer is connected and hung, however slowly the machine runs.
    for (int i = 0; i < 6; ++i) {
        hung.push_back(std::make_unique<TwoPartServer>("OK", "-never"));
        TwoPartServer* server = hung.back().get();
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&poll, server, cancel] {
            if (!server->FirstPartSent())
                return;
            poll.stop();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        poll.start();
        QCOMPARE(FetchWhilePainting(hung.back()->url()), std::string());
    }
    // The next request is served beside all of them, not after the first
    // has given up: every hung transfer is still waiting when it is answered.
    TwoPartServer answering("OK", "");
    answering.Release();
    QCOMPARE(FetchWhilePainting(answering.url()), std::string("OK"));
    for (const auto& server : hung)
        QVERIFY(server->ClientWaiting());
    // The hung transfers end once their servers finish their answers.
}

}  // namespace fav

QTEST_MAIN(fav::StreamedFetchTest)
#include "tst_streamed_fetch.moc"
