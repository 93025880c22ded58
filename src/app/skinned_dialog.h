#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "app/skin.h"

namespace fav {

class ImageButton;
class OwnFrame;

// The frame shared by the client's dialogs: borderless, the skin's painted
// background with the caption in its title band, moved by a press on the body,
// and Escape handed to the form before its controls can take it.
//
// A dialog is as large as its content needs, and never smaller than its
// designed size: its texts are never cut, whatever the font, the language of
// the toolkit's own texts or the group a form adds later. It follows its
// content while shown (a note that wraps to more lines makes it taller). A
// dialog that holds a list may be made user-resizable; it then keeps the
// size the user gave it and only grows to what its content needs at least.
class SkinnedDialog : public QDialog {
    Q_OBJECT

public:
    SkinnedDialog(const QString& caption, QSize designed, QWidget* parent = nullptr);
    ~SkinnedDialog() override;

    void setVisible(bool visible) override;

    bool UserResizable() const { return userResizable_; }
    // The user may resize the dialog; `smallest` is the least size allowed
    // besides what the content needs.
    void SetUserResizable(QSize smallest);
    // Grows or shrinks the dialog to its content now (it does so by itself
    // when shown and when its content changes).
    void FitToContent();

protected:
    // A picture button in the title band, counted from the right edge.
    ImageButton* AddTitleButton(TitleGlyph glyph, int slotFromRight);
    // Escape: by default the same as closing the form.
    virtual void EscapePressed() { reject(); }

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The title band's buttons keep to the right edge of a resizable form.
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceTitleButton(ImageButton* button, int slotFromRight);

    std::vector<std::pair<ImageButton*, int>> titleButtons_;
    std::vector<ImageButton*> minimizeButtons_;
    QSize designed_;
    QSize smallest_;
    bool userResizable_ = false;
    bool fitting_ = false;
    std::unique_ptr<OwnFrame> frame_;
};

}  // namespace fav
