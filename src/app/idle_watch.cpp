/*
 * Runs the auto-logout check. IdleWatch keeps one IdleState and, on each tick, passes it with the
 * configured minutes to the shared IdleCheckTick, reading either an input probe or the desktop's
 * idle time, depending on which constructor made it. StartTimerInputCheck drives those ticks every
 * 500 ms, and a LogOut verdict becomes the LogoutDue signal.
 */
#include "app/idle_watch.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/form_controls.h"
#include "app_core/settings.h"

namespace fav {

IdleWatch::IdleWatch(InputProbe& probe, IdleClock& clock, QObject* parent, IdleInputKind kind)
    : QObject(parent), probe_(&probe), clock_(clock), kind_(kind) {}

IdleWatch::IdleWatch(DesktopIdleTime& desktop, IdleClock& clock, IdleInputKind kind,
                     QObject* parent)
    : QObject(parent), desktop_(&desktop), clock_(clock), kind_(kind) {}

void IdleWatch::IdleCheckTick() {
    // The setting is read on every tick, so a changed auto-logout time applies from the next tick
    // without restarting the watch.
    const std::int32_t minutes = Settings().AutoLogoutTime;
    // Each constructor sets only one of desktop_ and probe_, leaving the other null, and the
    // desktop's count is used whenever it is set.
    const IdleVerdict verdict = desktop_ != nullptr
                                    ? fav::IdleCheckTick(state_, minutes, *desktop_, clock_)
                                    : fav::IdleCheckTick(state_, minutes, *probe_, clock_);
    if (verdict == IdleVerdict::LogOut)
        emit LogoutDue();
}

QString IdleInputDescription(IdleInputKind kind) {
    switch (kind) {
        case IdleInputKind::X11Desktop:
            return Ko("입력 감시: 데스크톱 전체 (X11)");
        case IdleInputKind::WaylandIdleNotify:
            return Ko("입력 감시: 데스크톱 전체 (Wayland ext-idle-notify)");
        case IdleInputKind::KdeIdle:
            return Ko("입력 감시: 데스크톱 전체 (Wayland KDE idle)");
        case IdleInputKind::GnomeIdleMonitor:
            return Ko("입력 감시: 데스크톱 전체 (GNOME 유휴 모니터)");
        // OwnWindows breaks out to the text after the switch.
        case IdleInputKind::OwnWindows:
            break;
    }
    return Ko(
        "입력 감시: 이 프로그램의 창에 들어온 입력만 (이 데스크톱은 다른 프로그램의 입력을 "
        "알려 주지 않음)");
}

QTimer* StartTimerInputCheck(QWidget* owner, IdleWatch* watch) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QStringLiteral("TimerInputCheck"));
    timer->setInterval(500);
    if (watch != nullptr)
        QObject::connect(timer, &QTimer::timeout, watch, &IdleWatch::IdleCheckTick);
    timer->start();
    return timer;
}

}  // namespace fav
