#include "platform/firefox/bidi_socket.h"

#include <QNetworkProxy>
#include <QThread>
#include <QUrl>
#include <QWebSocket>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace fav {

// What the socket's thread and the callers share.
struct BidiSocket::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    bool closed = false;
    std::map<std::int64_t, nlohmann::json> answers;  // by command id
    std::set<std::int64_t> abandoned;                // timed out: a late answer is dropped
};

namespace {

// Our answers are small; a page can make one large (a huge field name), and
// a browser gone wrong could send without end.
constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

}  // namespace

BidiSocket::BidiSocket(const std::string& url, std::chrono::milliseconds timeout)
    : shared_(std::make_shared<Shared>()), thread_(std::make_unique<QThread>()) {
    // No Origin header: Firefox refuses connections from web origins it
    // was not told to allow.
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    socket_->setProxy(QNetworkProxy::NoProxy);  // loopback only, never a proxy
    socket_->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket_->moveToThread(thread_.get());

    const std::shared_ptr<Shared> shared = shared_;
    QObject::connect(socket_, &QWebSocket::connected, socket_, [shared] {
        {
            std::lock_guard lock(shared->mutex);
            shared->connected = true;
        }
        shared->changed.notify_all();
    });
    const auto markClosed = [shared] {
        {
            std::lock_guard lock(shared->mutex);
            shared->closed = true;
        }
        shared->changed.notify_all();
    };
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, markClosed);
    // A refused or broken connection: nothing more will come.
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                     markClosed);
    QObject::connect(
        socket_, &QWebSocket::textMessageReceived, socket_, [shared](const QString& text) {
            nlohmann::json message =
                nlohmann::json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
            // Events and anything unreadable have no id of ours.
            if (!message.is_object() || !message.contains("id") ||
                !message["id"].is_number_integer())
                return;
            const auto id = message["id"].get<std::int64_t>();
            {
                std::lock_guard lock(shared->mutex);
                shared->answers[id] = std::move(message);
            }
            shared->changed.notify_all();
        });
    thread_->start();
    const QUrl address(QString::fromStdString(url));
    QMetaObject::invokeMethod(socket_, [socket = socket_, address] { socket->open(address); });

    std::unique_lock lock(shared_->mutex);
    const bool done = shared_->changed.wait_for(
        lock, timeout, [this] { return shared_->connected || shared_->closed; });
    const bool connected = done && shared_->connected && !shared_->closed;
    lock.unlock();
    if (!connected) {
        // The destructor does not run for a constructor that throws.
        QMetaObject::invokeMethod(
            socket_, [socket = socket_] { delete socket; }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        throw BrowserError("cannot connect to Firefox's WebDriver BiDi server");
    }
}

BidiSocket::~BidiSocket() {
    QMetaObject::invokeMethod(
        socket_,
        [socket = socket_] {
            socket->abort();
            delete socket;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

bool BidiSocket::IsClosed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

nlohmann::json BidiSocket::Call(std::string_view method, const nlohmann::json& params,
                                std::chrono::milliseconds timeout) {
    const std::int64_t id = nextId_++;
    const nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
    // A text the page gave us may hold bytes that are no UTF-8; they are
    // replaced rather than refused, as the pipe to Chromium does.
    const QString text = QString::fromStdString(
        command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed)
            throw BrowserError("Firefox has closed the connection");
    }
    QMetaObject::invokeMethod(socket_, [socket = socket_, text] { socket->sendTextMessage(text); });

    std::unique_lock lock(shared_->mutex);
    const bool answered = shared_->changed.wait_for(
        lock, timeout, [&] { return shared_->closed || shared_->answers.contains(id); });
    const auto found = shared_->answers.find(id);
    if (!answered || found == shared_->answers.end()) {
        shared_->abandoned.insert(id);
        if (shared_->closed)
            throw BrowserError("Firefox has closed the connection");
        throw BrowserError("Firefox did not answer in time");
    }
    nlohmann::json answer = std::move(found->second);
    shared_->answers.erase(found);
    lock.unlock();

    if (answer.value("type", std::string()) == "error")
        throw BidiError(answer.value("error", std::string("unknown error")));
    const auto result = answer.find("result");
    if (result == answer.end())
        return nlohmann::json::object();
    return *result;
}

}  // namespace fav
