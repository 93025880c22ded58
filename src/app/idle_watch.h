#pragma once

#include <QObject>
#include <QString>

#include "app_core/idle_check.h"

class QTimer;
class QWidget;

namespace fav {

// The idle check of the whole process: what it remembers outlives every main
// window, so a new session's ticks count on from the last activity seen. It
// looks either at the input itself (a probe) or at the desktop's own count
// of the time without input.
class IdleWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdleWatch)

public:
    IdleWatch(InputProbe& probe, IdleClock& clock, QObject* parent = nullptr,
              IdleInputKind kind = IdleInputKind::X11Desktop);
    IdleWatch(DesktopIdleTime& desktop, IdleClock& clock, IdleInputKind kind,
              QObject* parent = nullptr);

    // One tick: the auto-logout minutes read from the settings now, then the
    // input; LogoutDue once the limit is reached.
    void IdleCheckTick();
    const IdleState& State() const { return state_; }
    IdleInputKind Kind() const { return kind_; }

signals:
    void LogoutDue();

private:
    InputProbe* probe_ = nullptr;
    DesktopIdleTime* desktop_ = nullptr;
    IdleClock& clock_;
    IdleInputKind kind_;
    IdleState state_;
};

// What the settings window says the idle logout watches.
QString IdleInputDescription(IdleInputKind kind);

// TimerInputCheck of `owner`: a tick of `watch` every 500 ms from now until
// the timer is stopped, also while the owner is hidden. Without a watch the
// timer runs and looks at nothing.
QTimer* StartTimerInputCheck(QWidget* owner, IdleWatch* watch);

}  // namespace fav
