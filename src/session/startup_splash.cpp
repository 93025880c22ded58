/*
 * Builds the start-up splash, a frameless, always-on-top window centred on the primary screen's
 * free area, with a message band under the header and a cancel button beneath it. A single-shot
 * timer shows it only after `delayMs`, and only if it has not been cancelled by then. A cancel
 * click marks it cancelled and hides it at once. Painting draws the form background and the
 * connecting message centred in the band.
 */
#include "session/startup_splash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/request.h"
#include "app/skin.h"

namespace fav {
namespace {

constexpr int kMessageHeight = 44;

}  // namespace

StartupSplash::StartupSplash(int delayMs)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      imgCancel_(new ImageButton(CaptionButtonPictures(Ko("취소"), 80, 28), this)) {
    setObjectName(QStringLiteral("StartupSplash"));
    setWindowTitle(Ko("즐겨찾기"));
    setAccessibleName(Ko("즐겨찾기 시작 중"));
    // Showing it does not activate it, so the splash takes no focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(280, 132);
    imgCancel_->setObjectName(QStringLiteral("imgCancel"));
    imgCancel_->setAccessibleName(Ko("시작 취소"));
    // Centred across and placed 8 pixels below the message band; if the button is 80 wide, x =
    // (280 - 80) / 2 = 100.
    imgCancel_->move((width() - imgCancel_->width()) / 2, skin::kHeaderHeight + kMessageHeight + 8);
    LetAbandonRequest(imgCancel_);
    connect(imgCancel_, &ImageButton::clicked, this, [this] {
        cancelled_ = true;
        hide();
    });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // Shown by the event loop that the waiting request keeps running.
    QTimer::singleShot(delayMs, this, [this] {
        // A splash cancelled before the delay ends stays hidden.
        if (!cancelled_)
            show();
    });
}

void StartupSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFormBackground(painter, rect(), Ko("즐겨찾기"));
    painter.setPen(skin::kText);
    painter.setFont(SkinFont(10));
    const QRect message(0, skin::kHeaderHeight, width(), kMessageHeight);
    painter.drawText(message, Qt::AlignCenter, Ko("서비스에 연결하는 중입니다..."));
}

}  // namespace fav
