#include "shell/sys_tray.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace fav {

SysTray::SysTray(QWidget* sourceWindow, QMenu* popupMenu)
    : icon_(std::make_unique<QSystemTrayIcon>(sourceWindow->windowIcon())) {
    icon_->setContextMenu(popupMenu);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    emit LButtonDblClk();
            });
}

SysTray::~SysTray() = default;

bool SysTray::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SysTray::IconInSysTray() {
    icon_->show();
}

void SysTray::RemoveFromSysTray() {
    icon_->hide();
}

bool SysTray::InSysTray() const {
    return icon_->isVisible();
}

}  // namespace fav
