#include "app/unasked_show.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace fav {
namespace {

// Long enough for the keys of a word typed elsewhere to end, short enough
// that a user who sees the form and starts typing loses nothing.
constexpr int kStrayKeysMs = 500;

class StrayKeyGuard final : public QObject {
public:
    explicit StrayKeyGuard(QWidget* window) : QObject(window), window_(window) {
        qApp->installEventFilter(this);
    }
    ~StrayKeyGuard() override { qApp->removeEventFilter(this); }
    StrayKeyGuard(const StrayKeyGuard&) = delete;
    StrayKeyGuard& operator=(const StrayKeyGuard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || window_ == nullptr || widget->window() != window_)
            return false;
        switch (event->type()) {
            case QEvent::Show:
                if (widget == window_ && !shown_.isValid()) {
                    shown_.start();
                    QTimer::singleShot(kStrayKeysMs, this, &StrayKeyGuard::End);
                }
                return false;
            case QEvent::MouseButtonPress:
                // A click on the form is the user turning to it.
                End();
                return false;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::InputMethod:
                if (shown_.isValid() && shown_.elapsed() >= kStrayKeysMs) {
                    End();
                    return false;
                }
                return true;
            default:
                return false;
        }
    }

private:
    void End() {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> window_;
    QElapsedTimer shown_;
};

}  // namespace

void DropFirstKeysOf(QWidget* window) {
    if (window != nullptr)
        new StrayKeyGuard(window);
}

}  // namespace fav
