#pragma once

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

#include "app/skin.h"

namespace fav {

class ImageButton;

// The frame shared by the client's dialogs: borderless, the skin's painted
// background with the caption in its title band, moved by a press on the body,
// and Escape handed to the form before its controls can take it.
class SkinnedDialog : public QDialog {
    Q_OBJECT

public:
    SkinnedDialog(const QString& caption, QSize size, QWidget* parent = nullptr);

protected:
    // A picture button in the title band, counted from the right edge.
    ImageButton* AddTitleButton(TitleGlyph glyph, int slotFromRight);
    // Escape: by default the same as closing the form.
    virtual void EscapePressed() { reject(); }

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The title band's buttons keep to the right edge of a resizable form.
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceTitleButton(ImageButton* button, int slotFromRight);

    std::vector<std::pair<ImageButton*, int>> titleButtons_;
};

}  // namespace fav
