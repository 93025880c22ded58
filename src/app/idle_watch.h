#pragma once

#include <QObject>

#include "app_core/idle_check.h"

class QTimer;
class QWidget;

namespace fav {

// The idle check of the whole process: what it remembers outlives every main
// window, so a new session's ticks count on from the last activity seen.
class IdleWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdleWatch)

public:
    IdleWatch(InputProbe& probe, IdleClock& clock, QObject* parent = nullptr);

    // One tick: the auto-logout minutes read from the settings now, then the
    // input; LogoutDue once the limit is reached.
    void IdleCheckTick();
    const IdleState& State() const { return state_; }

signals:
    void LogoutDue();

private:
    InputProbe& probe_;
    IdleClock& clock_;
    IdleState state_;
};

// TimerInputCheck of `owner`: a tick of `watch` every 500 ms from now until
// the timer is stopped, also while the owner is hidden. Without a watch the
// timer runs and looks at nothing.
QTimer* StartTimerInputCheck(QWidget* owner, IdleWatch* watch);

}  // namespace fav
