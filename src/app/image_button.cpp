#include "app/image_button.h"

#include <QPainter>

namespace fav {

ImageButton::ImageButton(ButtonPictures pictures, QWidget* parent)
    : QAbstractButton(parent), pictures_(std::move(pictures)) {
    setFocusPolicy(Qt::NoFocus);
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
