#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace fav {

// The running instance's ear for later starts: a local socket in a folder
// only this user can enter, so a second start (refused by the instance lock)
// can ask the first to bring its window to the front, also out of the tray,
// and no other local user can take the socket's name first.
class SingleInstanceChannel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstanceChannel)

public:
    // Where the socket for a settings folder lives: in `runtimeFolder`
    // ($XDG_RUNTIME_DIR) when that is this user's private folder, else in
    // the settings folder when that one is private, else in a private folder
    // of its own inside the settings folder, made here when missing. Empty,
    // with `why` set, when none is private (that folder made by someone
    // else, or not made): a socket in a folder others can write to could be
    // taken first. Too long a path for a socket gives none either.
    static QString PathFor(const QString& settingsFolder, const QString& runtimeFolder,
                           QString* why = nullptr);

    explicit SingleInstanceChannel(QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // Starts listening; only the holder of the instance lock calls this, so
    // a socket of ours left by a crashed instance is removed first. False
    // when the socket cannot be made: later starts then only show their
    // message.
    bool Listen(const QString& path);

    // From a later start: asks the instance listening at `path` to show its
    // window, handing on `activationToken` (the desktop's permission to bring
    // a window to the front on Wayland; empty when there is none). Waits at
    // most `timeoutMs` (no window of ours is up yet). False when nobody
    // listens, the socket is not this user's own, or the request could not
    // be sent.
    static bool AskToShow(const QString& path, const QString& activationToken = QString(),
                          int timeoutMs = 2000);

signals:
    // A later start asked for the window, with its activation token or none.
    void ShowRequested(const QString& activationToken);

private:
    void Accept();

    QLocalServer* server_ = nullptr;
};

// Whether `token` can travel on the channel and be handed to the desktop:
// printable ASCII without blanks, at most 200 characters (compositors make
// tokens far shorter).
bool IsPlausibleActivationToken(const QString& token);

}  // namespace fav
