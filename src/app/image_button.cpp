#include "app/image_button.h"

#include <QKeyEvent>
#include <QPainter>

namespace fav {

ImageButton::ImageButton(ButtonPictures pictures, QWidget* parent)
    : QAbstractButton(parent), pictures_(std::move(pictures)) {
    // Reached with Tab like any button, so the keyboard alone can use every
    // form; a click does not take the focus from the text being typed.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
}

void ImageButton::setPictures(ButtonPictures pictures) {
    pictures_ = std::move(pictures);
    setFixedSize(sizeHint());
    update();
}

QSize ImageButton::sizeHint() const {
    return pictures_.normal.deviceIndependentSize().toSize();
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const bool over = isEnabled() && underMouse();
    painter.drawPixmap(0, 0, over ? pictures_.over : pictures_.normal);
    if (hasFocus()) {
        painter.setOpacity(1.0);
        // Dark dots over a light edge show on the pale and the blue buttons.
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
        painter.setPen(QPen(QColor(0x1A, 0x1A, 0x1A), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
    // Enter presses a focused button as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ImageButton::focusInEvent(QFocusEvent* event) {
    update();
    QAbstractButton::focusInEvent(event);
}

void ImageButton::focusOutEvent(QFocusEvent* event) {
    update();
    QAbstractButton::focusOutEvent(event);
}

void ImageButton::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace fav
