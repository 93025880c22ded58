#include "app/skinned_dialog.h"

#include <QKeyEvent>
#include <QPainter>

#include "app/dialog_centering.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/window_dragger.h"

namespace fav {

SkinnedDialog::SkinnedDialog(const QString& caption, QSize size, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowTitle(PlainTitle(caption));
    setFixedSize(size);
    setAccessibleName(caption);
    new WindowDragger(this);
    CenterWhenShown(this);
}

ImageButton* SkinnedDialog::AddTitleButton(TitleGlyph glyph, int slotFromRight) {
    auto* button = new ImageButton(TitleButtonPictures(glyph), this);
    // The title band's buttons stay out of the Tab order, as a window
    // frame's do: a form's first focus must never be its close button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(glyph == TitleGlyph::Close ? Ko("닫기") : Ko("최소화"));
    PlaceTitleButton(button, slotFromRight);
    titleButtons_.emplace_back(button, slotFromRight);
    return button;
}

void SkinnedDialog::PlaceTitleButton(ImageButton* button, int slotFromRight) {
    const int top = (skin::kHeaderHeight - button->height()) / 2;
    button->move(width() - (slotFromRight + 1) * (button->width() + 4) - 2, top);
}

void SkinnedDialog::resizeEvent(QResizeEvent* event) {
    for (const auto& [button, slot] : titleButtons_)
        PlaceTitleButton(button, slot);
    QDialog::resizeEvent(event);
}

void SkinnedDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFormBackground(painter, rect(), windowTitle());
}

void SkinnedDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        EscapePressed();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace fav
