#include "app/idle_watch.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app_core/settings.h"

namespace fav {

IdleWatch::IdleWatch(InputProbe& probe, IdleClock& clock, QObject* parent)
    : QObject(parent), probe_(probe), clock_(clock) {}

void IdleWatch::IdleCheckTick() {
    if (fav::IdleCheckTick(state_, Settings().AutoLogoutTime, probe_, clock_) ==
        IdleVerdict::LogOut)
        emit LogoutDue();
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
