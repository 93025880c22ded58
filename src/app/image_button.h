#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include "app/skin.h"

namespace fav {

// A picture that acts as a button: the "normal" picture, swapped for the
// "over" one while the mouse is on it; a disabled button is drawn faded.
// Tab reaches it; Space or Enter presses it, and a dotted frame shows the
// focus.
class ImageButton final : public QAbstractButton {
    Q_OBJECT

public:
    ImageButton(ButtonPictures pictures, QWidget* parent = nullptr);

    void setPictures(ButtonPictures pictures);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ButtonPictures pictures_;
};

}  // namespace fav
