#include "app/skinned_dialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <algorithm>

#include "app/dialog_centering.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/window_dragger.h"
#include "platform/own_frame.h"

namespace fav {

SkinnedDialog::SkinnedDialog(const QString& caption, QSize designed, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      designed_(designed),
      frame_(std::make_unique<OwnFrame>(*this)) {
    setWindowTitle(PlainTitle(caption));
    // The content decides once the form has built its layout (FitToContent).
    resize(designed);
    setAccessibleName(caption);
    new WindowDragger(this);
    CenterWhenShown(this);
}

SkinnedDialog::~SkinnedDialog() {
    // Before the toolkit drops the window's compositor side.
    frame_->Hiding();
}

void SkinnedDialog::setVisible(bool visible) {
    if (!visible)
        frame_->Hiding();
    if (visible && !isVisible()) {
        // Sized with the controls' polished sizes before the window is
        // placed, so it opens centred at its final size.
        ensurePolished();
        FitToContent();
    }
    QDialog::setVisible(visible);
    if (visible)
        frame_->Shown();
}

ImageButton* SkinnedDialog::AddTitleButton(TitleGlyph glyph, int slotFromRight) {
    auto* button = new ImageButton(TitleButtonPictures(glyph), this);
    // The title band's buttons stay out of the Tab order, as a window
    // frame's do: a form's first focus must never be its close button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(glyph == TitleGlyph::Close ? Ko("닫기") : Ko("최소화"));
    PlaceTitleButton(button, slotFromRight);
    titleButtons_.emplace_back(button, slotFromRight);
    if (glyph == TitleGlyph::Minimize)
        minimizeButtons_.push_back(button);
    return button;
}

void SkinnedDialog::showEvent(QShowEvent* event) {
    // A minimised dialog that blocks its owner leaves a window that takes
    // no input, and a compositor may offer no way back to the dialog: one
    // that blocks an owner has no minimise button. A form on its own (the
    // login form at the start) keeps it.
    const bool blocksOwner = parentWidget() != nullptr && windowModality() != Qt::NonModal;
    for (ImageButton* button : minimizeButtons_)
        button->setVisible(!blocksOwner && WindowsCanBeMinimized());
    QDialog::showEvent(event);
}

void SkinnedDialog::PlaceTitleButton(ImageButton* button, int slotFromRight) {
    const int top = (skin::kHeaderHeight - button->height()) / 2;
    button->move(width() - (slotFromRight + 1) * (button->width() + 4) - 2, top);
}

void SkinnedDialog::resizeEvent(QResizeEvent* event) {
    for (const auto& [button, slot] : titleButtons_)
        PlaceTitleButton(button, slot);
    QDialog::resizeEvent(event);
    // Narrower, a wrapped text takes more lines: the least height follows.
    if (userResizable_)
        FitToContent();
}

void SkinnedDialog::SetUserResizable(QSize smallest) {
    userResizable_ = true;
    smallest_ = smallest;
    setMinimumSize(smallest);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    FitToContent();
}

void SkinnedDialog::FitToContent() {
    QLayout* content = layout();
    if (content == nullptr || fitting_)
        return;
    fitting_ = true;
    const QSize least = content->totalMinimumSize();
    if (userResizable_) {
        const int width = std::max({this->width(), least.width(), smallest_.width()});
        int height = std::max(least.height(), smallest_.height());
        if (content->hasHeightForWidth())
            height = std::max(height, content->totalHeightForWidth(width));
        setMinimumSize(std::max(least.width(), smallest_.width()), height);
        if (this->width() < width || this->height() < height)
            resize(std::max(this->width(), width), std::max(this->height(), height));
    } else {
        // The designed width unless a text needs more; the height the
        // content needs at that width (wrapped notes included).
        const int width = std::max(designed_.width(), least.width());
        int height = content->hasHeightForWidth() ? content->totalHeightForWidth(width)
                                                  : content->totalSizeHint().height();
        height = std::max({height, least.height(), designed_.height()});
        setFixedSize(width, height);
    }
    fitting_ = false;
}

bool SkinnedDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // Polish comes once before the first show, with the layout built;
    // LayoutRequest whenever a text, a shown row or a font changed.
    if (event->type() == QEvent::Polish || event->type() == QEvent::LayoutRequest)
        FitToContent();
    return handled;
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
