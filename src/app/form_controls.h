#pragma once

#include <QString>

class QWidget;

namespace fav {

class TextBox;

// A text box set up as the forms use them: a maximum length, an optional
// password character, and the whole text selected whenever it gets the focus.
TextBox* MakeFormTextBox(QWidget* form, int maxLength, QChar passwordChar = QChar());

// Korean texts in the sources are UTF-8.
inline QString Ko(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace fav
