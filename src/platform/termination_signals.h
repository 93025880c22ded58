#pragma once

#include <QObject>

class QSocketNotifier;

namespace fav {

// Turns SIGTERM, SIGHUP and SIGINT into a Qt signal on the GUI thread, so the
// program ends its session in order (the window's real unload saves the
// settings) when the desktop session or a task manager ends it. One instance
// at a time; the previous handlers come back with its destruction.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool active() const { return notifier_ != nullptr; }

signals:
    void Received(int signalNumber);

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace fav
