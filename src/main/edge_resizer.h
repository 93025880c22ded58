#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

namespace fav {

// Lets a borderless window be resized from any of its edges and corners, not
// only from its size grip: a left press within a few pixels of the border,
// on the window or on a control that reaches it, hands the resize to the
// window manager, or where it cannot take it, the window follows the mouse.
// The cursor shows the resize shape over the window's own border.
class EdgeResizer final : public QObject {
    Q_OBJECT

public:
    static constexpr int kBorder = 5;

    explicit EdgeResizer(QWidget* window);

    // The edges a point (in the window's coordinates) is on.
    Qt::Edges EdgesAt(QPoint pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool BelongsToWindow(QObject* object) const;
    void ShowCursorFor(Qt::Edges edges);
    void FollowMouse(QPoint globalPos);

    QWidget* window_;
    Qt::Edges following_;
    QPoint pressAt_;
    QRect startGeometry_;
    bool cursorSet_ = false;
};

}  // namespace fav
