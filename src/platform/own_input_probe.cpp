/*
 * Feeds the idle check from the program's own events: an application-wide event filter records the
 * cursor's global position on each mouse move or press, and notes each key or mouse-button press
 * it can map to a virtual key in a PressLatch. KeyState then answers for the polled keys from the
 * held mouse buttons or the latch, and CursorPos returns the last recorded position.
 */
#include "platform/own_input_probe.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform_core/x11_keys.h"

namespace fav {
namespace {

// Returns no key when the press matches neither a known keysym nor a letter or digit.
std::optional<VirtualKey> KeyOf(const QKeyEvent& event) {
    // X11 and Wayland both report the keysym as the native key.
    if (const auto key = VirtualKeyOfKeysym(event.nativeVirtualKey()))
        return key;
    // Fallback when the native value maps to no virtual key, such as a keysym the table lacks.
    const int qtKey = event.key();
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<VirtualKey>(qtKey);  // the same numbers
    return std::nullopt;
}

std::optional<VirtualKey> ButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return vk::LeftButton;
        case Qt::RightButton:
            return vk::RightButton;
        case Qt::MiddleButton:
            return vk::MiddleButton;
        default:
            return std::nullopt;
    }
}

}  // namespace

// The cursor is read once here so CursorPos has a position before any mouse event arrives.
OwnInputProbe::OwnInputProbe(QObject* parent) : QObject(parent) {
    const QPoint at = QCursor::pos();
    cursor_ = {at.x(), at.y()};
    QCoreApplication::instance()->installEventFilter(this);
}

OwnInputProbe::~OwnInputProbe() = default;

ScreenPoint OwnInputProbe::CursorPos() {
    return cursor_;
}

// Any held left, right or middle button answers yes for whichever polled key is asked; otherwise
// the latch decides.
bool OwnInputProbe::KeyState(VirtualKey key) {
    if (!IsPolledKey(key))
        return false;
    const bool held = (QGuiApplication::mouseButtons() &
                       (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) != 0;
    return held || latch_.Take();
}

// Installed on the application, it sees the events of all the program's objects; it returns the
// base result, so no event is held back.
bool OwnInputProbe::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            if (const auto key = KeyOf(*static_cast<QKeyEvent*>(event)))
                latch_.Note(*key);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (const auto key = ButtonOf(static_cast<QMouseEvent*>(event)->button()))
                latch_.Note(*key);
            // A press also carries a position, so it updates the cursor as a move does.
            [[fallthrough]];
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            cursor_ = {at.x(), at.y()};
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace fav
