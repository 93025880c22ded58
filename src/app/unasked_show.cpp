#include "app/unasked_show.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace fav {
namespace {

class KeyGate final : public QObject {
public:
    explicit KeyGate(QWidget* window) : QObject(window), window_(window) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        qApp->installEventFilter(this);
    }
    ~KeyGate() override { qApp->removeEventFilter(this); }
    KeyGate(const KeyGate&) = delete;
    KeyGate& operator=(const KeyGate&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || window_ == nullptr || widget->window() != window_)
            return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                Open();
                return false;
            case QEvent::WindowDeactivate:
                if (widget == window_)
                    left_ = true;
                return false;
            case QEvent::Show:
                if (widget == window_)
                    shown_.start();
                return false;
            case QEvent::WindowActivate:
                // An activation at the showing is the compositor's own doing;
                // one after the window was left, or long after the showing,
                // follows the user's turning to it.
                if (widget == window_ &&
                    (left_ || (shown_.isValid() && shown_.elapsed() > kShowingMs)))
                    Open();
                return false;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::InputMethod:
                return true;
            default:
                return false;
        }
    }

private:
    void Open() {
        window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        deleteLater();
        qApp->removeEventFilter(this);
    }

    static constexpr qint64 kShowingMs = 1500;

    QPointer<QWidget> window_;
    bool left_ = false;
    QElapsedTimer shown_;
};

}  // namespace

void KeepKeysOutUntilAsked(QWidget* window) {
    if (window != nullptr)
        new KeyGate(window);
}

}  // namespace fav
