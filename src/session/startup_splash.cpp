#include "session/startup_splash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/form_controls.h"
#include "app/skin.h"

namespace fav {

StartupSplash::StartupSplash(int delayMs)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("StartupSplash"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(280, 96);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // Shown by the event loop that the waiting request keeps running.
    QTimer::singleShot(delayMs, this, [this] { show(); });
}

void StartupSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFormBackground(painter, rect(), Ko("즐겨찾기"));
    painter.setPen(skin::kText);
    painter.setFont(SkinFont(10));
    const QRect body = rect().adjusted(0, skin::kHeaderHeight, 0, 0);
    painter.drawText(body, Qt::AlignCenter, Ko("서비스에 연결하는 중입니다..."));
}

}  // namespace fav
