#include "app/dialog_centering.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "platform/window_activation.h"

namespace fav {
namespace {

QScreen* ScreenFor(const QWidget* owner) {
    if (owner != nullptr && owner->screen() != nullptr)
        return owner->screen();
    if (QScreen* underMouse = QGuiApplication::screenAt(QCursor::pos()))
        return underMouse;
    return QGuiApplication::primaryScreen();
}

// Centres its dialog on every Show, and again on the resizes that come with
// the showing (a message box takes its final size in its own show handling).
class Centering final : public QObject {
    Q_OBJECT

public:
    explicit Centering(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_)
            return false;
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            showing_ = true;
            Center();
            // The showing ends when the event loop runs again.
            QTimer::singleShot(0, this, [this] { showing_ = false; });
        } else if (event->type() == QEvent::Resize && showing_) {
            Center();
        }
        return false;
    }

private:
    void Center() {
        QWidget* parent = dialog_->parentWidget();
        QWidget* owner = parent != nullptr ? parent->window() : nullptr;
        QScreen* screen = ScreenFor(owner);
        if (screen == nullptr)
            return;
        const QRect area = screen->availableGeometry();
        const bool ownerUsable = owner != nullptr && owner->isVisible() && !owner->isMinimized();
        const QRect over = ownerUsable ? owner->frameGeometry() : area;
        const QSize size = dialog_->frameGeometry().size().expandedTo(dialog_->size());
        QPoint topLeft = over.center() - QPoint(size.width() / 2, size.height() / 2);
        // Keep the whole dialog on the screen, its top-left corner first.
        topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() - size.width() + 1)));
        topLeft.setY(
            std::max(area.top(), std::min(topLeft.y(), area.bottom() - size.height() + 1)));
        dialog_->move(topLeft);
    }

    QWidget* dialog_;
    bool showing_ = false;
};

}  // namespace

void CenterWhenShown(QWidget* dialog) {
    // A Wayland compositor places windows itself and ignores a move.
    if (WindowsOnWayland())
        return;
    if (dialog != nullptr &&
        dialog->findChild<Centering*>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
        new Centering(dialog);
}

}  // namespace fav

#include "dialog_centering.moc"
