/*
 * Builds a form text box whose focus gain selects all its text, so typing replaces the old value.
 */
#include "app/form_controls.h"

#include <QObject>

#include "app/text_box.h"

namespace fav {

TextBox* MakeFormTextBox(QWidget* form, int maxLength, QChar passwordChar) {
    auto* box = new TextBox(form);
    box->SetMaxLength(maxLength);
    box->SetPasswordChar(passwordChar);
    QObject::connect(box, &TextBox::GotFocus, box, &TextBox::SelectWholeText);
    return box;
}

}  // namespace fav
