#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace fav {

// The running instance's ear for later starts: a local socket named after
// the settings folder, so a second start (refused by the instance lock) can
// ask the first to bring its window to the front, also out of the tray.
class SingleInstanceChannel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstanceChannel)

public:
    // The socket's name for a settings folder: short enough for any folder.
    static QString NameFor(const QString& settingsFolder);

    explicit SingleInstanceChannel(QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // Starts listening; only the holder of the instance lock calls this, so
    // a socket left by a crashed instance is removed first. False when the
    // socket cannot be made: later starts then only show their message.
    bool Listen(const QString& name);

    // From a later start: asks the instance listening on `name` to show its
    // window. Waits at most `timeoutMs` (no window of ours is up yet). False
    // when nobody listens or the request could not be sent.
    static bool AskToShow(const QString& name, int timeoutMs = 2000);

signals:
    // A later start asked for the window.
    void ShowRequested();

private:
    void Accept();

    QLocalServer* server_ = nullptr;
};

}  // namespace fav
