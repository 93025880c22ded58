#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QInputDialog;

namespace fav {

// Texts that did not come from this program's own code (a page's form
// address, a name anyone can store through the protocol, a service's
// answer, a file's path) are shown exactly as they are. Qt guesses whether a
// label, message box or tooltip holds rich text, and a guessed rich text
// reads pictures from local files (a FIFO freezes the window), turns links
// into clickable ones and lets a page dress its text up as ours. Every
// message box, input box and tooltip that may hold such a text goes through
// these helpers.

// The label shows its text as typed, whatever it holds.
void ShowAsPlainText(QLabel& label);
void ShowAsPlainText(QMessageBox& box);
// The input box's prompt (its label must have been set already).
void ShowAsPlainText(QInputDialog& box);

// A tooltip for `text` that Qt shows as exactly that text: a tooltip has no
// text format of its own, so a text Qt would take for rich text is escaped
// instead; any other comes back as it is (empty: no tooltip).
QString PlainToolTip(const QString& text);

// A window title for `text`, shown as one line: line breaks and other
// control characters become blanks. (A title is never rich text; the
// skinned windows paint it too, as one line.)
QString PlainTitle(const QString& text);

}  // namespace fav
