/*
 * Filters the form's own mouse events to move it. A left press first asks the window manager to
 * take the move. Only when that fails does it record where the press landed in the frame, and
 * later moves keep that offset until the release.
 */
#include "app/window_dragger.h"

#include <QMouseEvent>
#include <QWidget>

#include "app/window_helpers.h"

namespace fav {

WindowDragger::WindowDragger(QWidget* form) : QObject(form), form_(form) {
    form->installEventFilter(this);
}

bool WindowDragger::eventFilter(QObject* watched, QEvent* event) {
    if (watched != form_)
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            if (StartWindowDrag(form_))
                return true;
            following_ = true;
            // For example, a press at (500,300) on a frame whose corner is at (400,250) keeps
            // (100,50), so every move puts the corner 100 left of and 50 above the cursor.
            grabOffset_ = mouse->globalPosition().toPoint() - form_->frameGeometry().topLeft();
            return true;
        }
        case QEvent::MouseMove:
            if (!following_)
                return false;
            form_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - grabOffset_);
            return true;
        case QEvent::MouseButtonRelease:
            if (!following_)
                return false;
            following_ = false;
            return true;
        default:
            return false;
    }
}

}  // namespace fav
