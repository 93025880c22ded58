/*
 * Resizes a borderless window from its edges and corners. An application-wide event filter catches
 * a left press within kBorder pixels of the border, whether on the window or on a widget inside
 * it, and first asks the platform window to run the resize. Where startSystemResize declines, the
 * press point and the start geometry are kept in following_, pressAt_ and startGeometry_. Each
 * later move then sets the geometry until release clears following_. Hovering over the window
 * itself shows the matching resize cursor.
 */
#include "main/edge_resizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "app/request.h"

namespace fav {

namespace {

// Each side is tested on its own, so a point near two sides yields both edges, which is a corner.
// With a border of 5 and a width of 400, x from 0 to 4 is the left edge and x from 395 to 399 is
// the right edge.
Qt::Edges EdgesWithin(QPoint pos, QSize size, int border) {
    Qt::Edges edges;
    if (pos.x() < border)
        edges |= Qt::LeftEdge;
    if (pos.x() >= size.width() - border)
        edges |= Qt::RightEdge;
    if (pos.y() < border)
        edges |= Qt::TopEdge;
    if (pos.y() >= size.height() - border)
        edges |= Qt::BottomEdge;
    return edges;
}

}  // namespace

EdgeResizer::EdgeResizer(QWidget* window) : QObject(window), window_(window) {
    // The controls that reach the border take the press before the window
    // does, so the press is looked at program-wide.
    qApp->installEventFilter(this);
    window_->setMouseTracking(true);
    // A wait for the service holds the window's input, never its resizing.
    LetResizeThroughHeldInput(window_, kBorder);
}

Qt::Edges EdgeResizer::EdgesAt(QPoint pos) const {
    // Points outside the window are on no edge; without this check a negative coordinate would
    // count as the left or top edge.
    if (!window_->rect().contains(pos))
        return {};
    return EdgesWithin(pos, window_->size(), kBorder);
}

bool EdgeResizer::BelongsToWindow(QObject* object) const {
    return object->isWidgetType() && static_cast<QWidget*>(object)->window() == window_;
}

void EdgeResizer::ShowCursorFor(Qt::Edges edges) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top-left and bottom-right corners drag along the falling diagonal; the other two corners
        // take the rising one.
        const bool falling = (edges.testFlag(Qt::LeftEdge) && edges.testFlag(Qt::TopEdge)) ||
                             (edges.testFlag(Qt::RightEdge) && edges.testFlag(Qt::BottomEdge));
        shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    } else if (horizontal) {
        shape = Qt::SizeHorCursor;
    } else if (vertical) {
        shape = Qt::SizeVerCursor;
    }
    // The cursor is unset only when this class set it, so moving across the window's inside does
    // not keep clearing it.
    if (shape == Qt::ArrowCursor) {
        if (cursorSet_)
            window_->unsetCursor();
        cursorSet_ = false;
        return;
    }
    window_->setCursor(shape);
    cursorSet_ = true;
}

void EdgeResizer::FollowMouse(QPoint globalPos) {
    // Every move starts again from the geometry at the press plus the total offset. A dragged edge
    // stops at the minimum size: with left 100, right 499 and a minimum width of 200, the left
    // edge stops at 499 - 200 + 1 = 300.
    const QPoint moved = globalPos - pressAt_;
    QRect g = startGeometry_;
    const QSize least = window_->minimumSize();
    if (following_ & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + moved.x(), g.right() - least.width() + 1));
    if (following_ & Qt::RightEdge)
        g.setRight(std::max(g.right() + moved.x(), g.left() + least.width() - 1));
    if (following_ & Qt::TopEdge)
        g.setTop(std::min(g.top() + moved.y(), g.bottom() - least.height() + 1));
    if (following_ & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + moved.y(), g.top() + least.height() - 1));
    window_->setGeometry(g);
}

bool EdgeResizer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // A maximized window is not resized by its edges, so the press goes on to the widget
            // under it.
            if (!BelongsToWindow(watched) || window_->isMaximized())
                return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const QPoint global = mouse->globalPosition().toPoint();
            const Qt::Edges edges = EdgesAt(window_->mapFromGlobal(global));
            if (!edges)
                return false;
            QWindow* handle = window_->windowHandle();
            // Returning true consumes the press so the control under the border does not act on it
            // too. The manual follow below runs only when the platform declines.
            if (handle != nullptr && handle->startSystemResize(edges))
                return true;
            following_ = edges;
            pressAt_ = global;
            startGeometry_ = window_->geometry();
            return true;
        }
        case QEvent::MouseMove: {
            if (!BelongsToWindow(watched))
                return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (following_) {
                FollowMouse(mouse->globalPosition().toPoint());
                return true;
            }
            // The cursor changes only for moves over the window itself with no button held, so a
            // drag inside a child never flips it.
            if (watched == window_ && mouse->buttons() == Qt::NoButton)
                ShowCursorFor(EdgesAt(mouse->position().toPoint()));
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (!following_ || !BelongsToWindow(watched))
                return false;
            // Consumed so the child that got the press does not see a release without its press.
            following_ = {};
            return true;
        case QEvent::Leave:
            if (watched == window_ && cursorSet_)
                ShowCursorFor({});
            return false;
        default:
            return false;
    }
}

}  // namespace fav
