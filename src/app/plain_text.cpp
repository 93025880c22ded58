#include "app/plain_text.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace fav {

void ShowAsPlainText(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    // Nothing in a plain text is a link; no click may reach the desktop.
    label.setOpenExternalLinks(false);
    label.setTextInteractionFlags(label.textInteractionFlags() & ~Qt::LinksAccessibleByMouse &
                                  ~Qt::LinksAccessibleByKeyboard);
}

void ShowAsPlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
}

void ShowAsPlainText(QInputDialog& box) {
    for (QLabel* label : box.findChildren<QLabel*>())
        ShowAsPlainText(*label);
}

QString PlainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    // Escaped and wrapped, so Qt's guess always says rich text and the
    // escapes show the characters as they are; blanks and line breaks stay.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace fav
