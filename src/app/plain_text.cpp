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
    // A text Qt takes for plain is shown as it is, and stays what screen
    // readers read as the widget's description.
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaped and wrapped, so the guess says rich text and the escapes show
    // the characters as they are; blanks and line breaks stay.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString PlainTitle(const QString& text) {
    QString title = text;
    for (QChar& c : title) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return title;
}

}  // namespace fav
