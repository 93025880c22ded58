/*
 * Lets a later start ask the running instance to show its window over a local socket. PathFor
 * picks a socket path in a private folder, Listen makes the running instance serve it and Accept
 * reads line requests ("show" or "show TOKEN") and emits ShowRequested; AskToShow is the later
 * start's side, writing one request and hanging up. Both sides check with IsOwnSocket that the
 * socket belongs to this user before using it, and both pass tokens through
 * IsPlausibleActivationToken.
 */
#include "platform/single_instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "system/private_folder.h"

namespace fav {
namespace {

constexpr char kShowRequest[] = "show";
constexpr int kMaxTokenLength = 200;
constexpr int kMaxRequestLength = kMaxTokenLength + 16;
// sun_path holds 108 bytes, the final NUL included.
constexpr int kMaxSocketPath = 107;

bool PrivateFolder(const QString& folder, QString* why) {
    std::string reason;
    if (IsPrivateFolder(folder.toStdString(), &reason))
        return true;
    if (why != nullptr)
        *why = QString::fromStdString(reason);
    return false;
}

}  // namespace

// Accepts 1 to 200 characters, each printable ASCII from 0x21 to 0x7e, so no space or newline in a
// token can split the request line: "abc def" fails on its space.
bool IsPlausibleActivationToken(const QString& token) {
    return !token.isEmpty() && token.size() <= kMaxTokenLength &&
           std::all_of(token.begin(), token.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// Tries the runtime folder, then the settings folder, then a folder of its own under the settings
// folder, taking the first that passes the private check. Hashing the cleaned path makes "/a/b/"
// and "/a/b" share a name; 24 hex characters keep 96 bits of the digest.
QString SingleInstanceChannel::PathFor(const QString& settingsFolder, const QString& runtimeFolder,
                                       QString* why) {
    // The digest keeps the instances of two settings folders apart.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(settingsFolder).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex();
    const QString name =
        QStringLiteral("favorite-%1.sock").arg(QString::fromLatin1(digest.left(24)));
    QString runtimeWhy;
    QString settingsWhy;
    QString ownWhy;
    QString path;
    if (!runtimeFolder.isEmpty() && PrivateFolder(runtimeFolder, &runtimeWhy)) {
        path = QDir(runtimeFolder).filePath(name);
    } else if (PrivateFolder(settingsFolder, &settingsWhy)) {
        // The settings folder is already one per instance, so a fixed name serves there.
        path = QDir(settingsFolder).filePath(QStringLiteral("favorite.sock"));
    } else {
        // A desktop started without a login manager has no runtime folder,
        // and a settings folder made under the usual umask is readable by
        // others: a folder of the channel's own, made private, serves then.
        const QString own = QDir(settingsFolder).filePath(QStringLiteral("favorite-instance"));
        // An existing folder (EEXIST) is not an error: it goes on to the private check, so one
        // made by an earlier run is reused while one readable by others is refused.
        if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
            ownWhy = QStringLiteral("%1 not made: %2")
                         .arg(own, QString::fromLocal8Bit(std::strerror(errno)));
        else if (PrivateFolder(own, &ownWhy))
            path = QDir(own).filePath(QStringLiteral("favorite.sock"));
    }
    // The reason joins what each failed try said, separated by "; ".
    if (path.isEmpty()) {
        if (why != nullptr) {
            *why = runtimeFolder.isEmpty() ? QStringLiteral("no XDG_RUNTIME_DIR") : runtimeWhy;
            *why += QStringLiteral("; ") + settingsWhy + QStringLiteral("; ") + ownWhy;
        }
        return {};
    }
    // Measured in encoded bytes, as the socket address holds them; a path of 108 bytes or more is
    // refused.
    if (QFile::encodeName(path).size() > kMaxSocketPath) {
        if (why != nullptr)
            *why = QStringLiteral("the socket path %1 is too long").arg(path);
        return {};
    }
    return path;
}

SingleInstanceChannel::SingleInstanceChannel(QObject* parent) : QObject(parent) {}

SingleInstanceChannel::~SingleInstanceChannel() = default;

// The old server is deleted first, so Listen can be called again on the same channel.
bool SingleInstanceChannel::Listen(const QString& path) {
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Only a socket of our own is a crashed instance's to take over; the
    // folder is private, so anything else there is a fault to report.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        std::string why;
        // Anything but this user's own socket is reported and left in place, never deleted.
        if (!IsOwnSocket(QFile::encodeName(path).toStdString(), &why)) {
            qWarning("favorite: later starts cannot reach this instance: %s", why.c_str());
            return false;
        }
        // Removes the stale socket file so listen does not fail on a path that already exists.
        QLocalServer::removeServer(path);
    }
    if (!server_->listen(path)) {
        qWarning("favorite: later starts cannot reach this instance: %s",
                 qPrintable(server_->errorString()));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceChannel::Accept);
    return true;
}

void SingleInstanceChannel::Accept() {
    // One newConnection signal can stand for several connections, so all waiting ones are taken.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only whole requests count: "show", or "show TOKEN"; anything
            // else on the socket is dropped with the connection.
            while (socket->canReadLine()) {
                // A line longer than the bound comes back without its newline, which ends reading
                // for this round.
                const QByteArray line = socket->readLine(kMaxRequestLength + 2);
                if (!line.endsWith('\n'))
                    break;
                // Splitting on single spaces means "show  TOKEN" with two spaces gives three words
                // and is ignored.
                const QList<QByteArray> words = line.trimmed().split(' ');
                if (words.value(0) != kShowRequest || words.size() > 2)
                    continue;
                // For a bare "show" the second word is missing and the token is empty, which
                // ShowRequested receives as it is.
                const QString token = QString::fromLatin1(words.value(1));
                if (words.size() == 2 && !IsPlausibleActivationToken(token)) {
                    qWarning("favorite: a later start's request dropped: not a token");
                    continue;
                }
                qInfo("favorite: a later start asks for the window, %s",
                      token.isEmpty() ? "without an activation token" : "with an activation token");
                emit ShowRequested(token);
            }
            // Unread data past one request's length with no newline closes the connection, so a
            // peer cannot make the buffer grow without end.
            if (socket->bytesAvailable() > kMaxRequestLength)
                socket->abort();
        });
    }
}

bool SingleInstanceChannel::AskToShow(const QString& path, const QString& activationToken,
                                      int timeoutMs) {
    // An empty path is what PathFor returns when it finds no place for the socket.
    if (path.isEmpty())
        return false;
    std::string why;
    // The warning is given only when something exists at the path, so a first start with no
    // instance running stays quiet.
    if (!IsOwnSocket(QFile::encodeName(path).toStdString(), &why)) {
        if (QFileInfo::exists(path))
            qWarning("favorite: not asking the running instance: %s", why.c_str());
        return false;
    }
    QByteArray request = kShowRequest;
    // A token that fails the check is left out and a bare "show" is sent instead of giving up.
    if (IsPlausibleActivationToken(activationToken))
        request += ' ' + activationToken.toLatin1();
    request += '\n';
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        qWarning("favorite: the running instance not reached: %s",
                 qPrintable(socket.errorString()));
        return false;
    }
    socket.write(request);
    // Each round waits up to timeoutMs, so a slow but progressing write can take longer than one
    // timeout in all.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            qWarning("favorite: the request to the running instance not sent: %s",
                     qPrintable(socket.errorString()));
            return false;
        }
    }
    socket.disconnectFromServer();
    qInfo("favorite: the running instance asked to show its window, %s",
          request.contains(' ') ? "with an activation token" : "without an activation token");
    return true;
}

}  // namespace fav
