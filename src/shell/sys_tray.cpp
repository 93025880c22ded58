#include "shell/sys_tray.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QWidget>
#include <thread>

#include "app/plain_text.h"
#include "platform/window_activation.h"

namespace fav {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
// A local bus answers within a millisecond; a hung one must not hold the
// closing window for long.
constexpr int kHostQueryMs = 500;

// Asked on a thread other than the window's.
bool BusReportsDoubleClicks() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(kWatcher))
        return true;
    QDBusInterface watcher(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher, bus);
    return !watcher.property("IsStatusNotifierHostRegistered").toBool();
}

}  // namespace

clsSysTray::clsSysTray(QObject* parent) : QObject(parent) {
    ProbeDoubleClicks();
}

// Qt puts the icon on a StatusNotifierItem host when one is registered on
// the session bus, and into an XEmbed tray otherwise; only the latter
// reports double clicks. The bus is asked on a thread of its own, as
// connecting to a slow or hung bus and asking it can take the bus's whole
// time-out; the answer comes to the window's thread through its event loop,
// long before a user's first click on the icon.
void clsSysTray::ProbeDoubleClicks() {
    const QPointer<clsSysTray> self(this);
    std::thread([self] {
        const bool reports = BusReportsDoubleClicks();
        QMetaObject::invokeMethod(
            qApp,
            [self, reports] {
                if (self.isNull())
                    return;
                self->reportsDoubleClicks_ = reports;
                self->doubleClicksProbed_ = true;
            },
            Qt::QueuedConnection);
    }).detach();  // ends on its own within the bus's time-outs, even after the program
}

clsSysTray::~clsSysTray() {
    // The icon never outlives its object, whatever ends the session. The icon
    // object itself may be reporting the very click that ends it: it goes
    // once that report is over.
    RemoveFromSysTray();
    if (pichook_ != nullptr)
        pichook_->deleteLater();
}

void clsSysTray::SetSourceWindow(QWidget* vData) {
    if (vData == sourceWindow_ && pichook_ != nullptr)
        return;
    sourceWindow_ = vData;
    if (vData == nullptr)
        return;
    // A second binding to the same window finds the sink already there.
    auto* existing =
        vData->findChild<QSystemTrayIcon*>(QStringLiteral("pichook"), Qt::FindDirectChildrenOnly);
    if (existing != nullptr) {
        if (pichook_ != existing) {
            delete pichook_.data();
            pichook_ = existing;
        }
        return;
    }
    delete pichook_.data();
    pichook_ = new QSystemTrayIcon(vData);
    pichook_->setObjectName(QStringLiteral("pichook"));
    pichook_->setIcon(icon_);
    pichook_->setToolTip(PlainToolTip(TipRecord()));
    // Queued: a handler that takes the icon away deletes the icon's own
    // window, which must not happen inside that window's mouse event.
    connect(
        pichook_.data(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); },
        Qt::QueuedConnection);
}

void clsSysTray::RemoveFromSysTray() {
    if (pichook_ != nullptr)
        pichook_->hide();
}

void clsSysTray::IconInSysTray() {
    if (pichook_ != nullptr)
        pichook_->show();
}

void clsSysTray::MinToSysTray() {
    IconInSysTray();
    if (sourceWindow_ != nullptr)
        sourceWindow_->hide();
}

void clsSysTray::ChangeIcon(const QIcon& toNewIcon) {
    icon_ = toNewIcon;
    if (pichook_ != nullptr)
        pichook_->setIcon(icon_);
}

void clsSysTray::ChangeToolTip(const QString& cNewTip) {
    tip_ = cNewTip;
    if (pichook_ != nullptr)
        pichook_->setToolTip(PlainToolTip(TipRecord()));
    if (sourceWindow_ != nullptr && sourceWindow_->isMinimized())
        sourceWindow_->setWindowTitle(cNewTip);  // own text: a title is never rich
}

QString clsSysTray::TipRecord() const {
    return tip_.left(kTipLength);
}

bool clsSysTray::InSysTray() const {
    return pichook_ != nullptr && pichook_->isVisible();
}

bool clsSysTray::Available() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!WindowsOnWayland())
        return true;
    // Qt answers from the watcher alone, which stays when the panel that
    // hosts the icons has gone; a hidden window would then be lost.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kHostQueryMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

void clsSysTray::Activated(int reason) {
    switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
        case QSystemTrayIcon::Trigger:
            // Reported on the press; the release is not reported apart.
            DispatchAll({Message::LButtonDown, Message::LButtonUp});
            if (!ReportsDoubleClicks())
                DispatchAll({Message::LButtonDblClk});
            break;
        case QSystemTrayIcon::DoubleClick:
            DispatchAll({Message::LButtonDblClk});
            break;
        case QSystemTrayIcon::Context:
            DispatchAll({Message::RButtonDown, Message::RButtonUp});
            break;
        default:
            break;  // the middle button and anything else raise nothing
    }
}

void clsSysTray::DispatchAll(std::initializer_list<Message> messages) {
    // A handler may end the session, and this object with it.
    const QPointer<clsSysTray> alive(this);
    for (Message msg : messages) {
        if (alive == nullptr)
            return;
        Dispatch(msg);
    }
}

void clsSysTray::Dispatch(Message msg) {
    if (busy_)
        return;
    const QPointer<clsSysTray> alive(this);
    busy_ = true;
    switch (msg) {
        case Message::LButtonDown:
            emit LButtonDown();
            break;
        case Message::LButtonUp:
            emit LButtonUp();
            break;
        case Message::LButtonDblClk:
            DefaultDoubleClick();
            emit LButtonDblClk();
            break;
        case Message::RButtonDown:
            emit RButtonDown();
            break;
        case Message::RButtonUp:
            emit RButtonUp();
            break;
        case Message::RButtonDblClk:
            emit RButtonDblClk();
            break;
    }
    if (alive != nullptr)
        busy_ = false;
}

void clsSysTray::DefaultDoubleClick() {
    if (!defaultDblClk_ || sourceWindow_ == nullptr)
        return;
    sourceWindow_->setWindowState(sourceWindow_->windowState() & ~Qt::WindowMinimized);
    sourceWindow_->show();
    RemoveFromSysTray();
}

}  // namespace fav
