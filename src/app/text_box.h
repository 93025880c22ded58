#pragma once

#include <QChar>
#include <QLineEdit>

#include "service/secret_text.h"

namespace fav {

// The forms' text box: a one-line edit with the properties the forms use and
// one event of its own, EnterPress, raised when Enter is pressed in it.
// Escape is left to the form, which sees it as its own key.
class TextBox final : public QLineEdit {
    Q_OBJECT

public:
    explicit TextBox(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    // The text as UTF-8 in a wiping buffer, for a password box: no other
    // copy of it is left behind on the way.
    SecretText Secret() const;
    void SetText(const QString& value) { setText(value); }
    // The caret position, or the start of the selection when there is one.
    int SelStart() const;
    void SetSelStart(int position);
    int SelLength() const;
    // Selects `length` characters from SelStart.
    void SetSelLength(int length);
    int MaxLength() const { return maxLength(); }
    void SetMaxLength(int length) { setMaxLength(length); }
    // A null character shows the text as typed.
    QChar PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(QChar character);
    int Width() const { return width(); }
    void SetWidth(int pixels) { setFixedWidth(pixels); }

    // Selects the whole text, as the forms do when a box gets the focus.
    void SelectWholeText();

signals:
    void EnterPress();
    void GotFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QChar passwordChar_;
};

}  // namespace fav
