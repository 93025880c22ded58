#include "platform/single_instance_channel.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace fav {
namespace {

constexpr char kShowRequest[] = "show\n";

}  // namespace

QString SingleInstanceChannel::NameFor(const QString& settingsFolder) {
    // A socket path has about a hundred bytes at most, and a settings folder
    // may be longer; the user id keeps two accounts' instances apart.
    const QByteArray digest =
        QCryptographicHash::hash(settingsFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("favorite-%1-%2")
        .arg(QString::fromLatin1(qgetenv("USER")), QString::fromLatin1(digest.left(24)));
}

SingleInstanceChannel::SingleInstanceChannel(QObject* parent) : QObject(parent) {}

SingleInstanceChannel::~SingleInstanceChannel() = default;

bool SingleInstanceChannel::Listen(const QString& name) {
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        qWarning("favorite: later starts cannot reach this instance: %s",
                 qPrintable(server_->errorString()));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceChannel::Accept);
    return true;
}

void SingleInstanceChannel::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only whole requests count; anything else on the socket is
            // dropped with the connection.
            while (socket->canReadLine()) {
                if (socket->readLine(64) == kShowRequest)
                    emit ShowRequested();
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}

bool SingleInstanceChannel::AskToShow(const QString& name, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowRequest);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    const bool sent = true;
    socket.disconnectFromServer();
    return sent;
}

}  // namespace fav
