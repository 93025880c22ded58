#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace fav {

// Moves a borderless form by a left press on its body: the window manager
// takes the move where it can (StartWindowDrag); elsewhere the form follows
// the mouse until the button is released. Presses on child controls that
// take the mouse themselves never reach it.
class WindowDragger final : public QObject {
    Q_OBJECT

public:
    explicit WindowDragger(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* form_;
    bool following_ = false;
    QPoint grabOffset_;
};

}  // namespace fav
