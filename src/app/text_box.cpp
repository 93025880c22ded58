/*
 * Wraps QLineEdit with the selection, password and key behaviour the forms expect. SelStart and
 * SelLength are built from the caret and the selection, and SelectWholeText sets one and then the
 * other. Enter becomes the EnterPress signal, and Escape is ignored so it travels up to the form.
 */
#include "app/text_box.h"

#include <QKeyEvent>

namespace fav {

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {}

SecretText TextBox::Secret() const {
    // The QString shares the box's own buffer; only the UTF-8 copy is new.
    QByteArray utf8 = text().toUtf8();
    SecretText secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    // Wipes the temporary UTF-8 bytes once SecretText has been built from them, before the
    // QByteArray frees them.
    WipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

int TextBox::SelStart() const {
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

void TextBox::SetSelStart(int position) {
    deselect();
    setCursorPosition(position);
}

int TextBox::SelLength() const {
    return hasSelectedText() ? selectionLength() : 0;
}

void TextBox::SetSelLength(int length) {
    // With no selection SelStart is the caret, so the length counts from there; a length of zero
    // or less only drops the selection and leaves the caret at its start.
    const int start = SelStart();
    if (length <= 0)
        SetSelStart(start);
    else
        setSelection(start, length);
}

void TextBox::SetPasswordChar(QChar character) {
    passwordChar_ = character;
    if (character.isNull()) {
        setEchoMode(QLineEdit::Normal);
        setStyleSheet(QString());
        return;
    }
    setEchoMode(QLineEdit::Password);
    // The style sheet takes the mask as its character code; for example '*' is written as 42.
    setStyleSheet(QStringLiteral("lineedit-password-character: %1;").arg(character.unicode()));
}

void TextBox::SelectWholeText() {
    SetSelStart(0);
    SetSelLength(text().size());
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            emit EnterPress();
            return;
        case Qt::Key_Escape:
            // Ignoring the key lets it pass up to the parent form, which handles it as its own
            // Escape.
            event->ignore();
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void TextBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit GotFocus();
}

}  // namespace fav
