#include "app/prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace fav {
namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Exclamation:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::None:
            return QMessageBox::NoIcon;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

QString Title() {
    return QString::fromUtf8(kApplicationTitle);
}

}  // namespace

void QtPrompts::ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
    QMessageBox box(ToQt(icon), Title(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtPrompts::AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::AskText(QWidget* parent, const QString& prompt,
                                          const QString& initialText) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, Title(), prompt, QLineEdit::Normal, initialText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtPrompts::ChooseFolder(QWidget* parent, const QString& caption,
                                               const QString& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent, caption, startFolder);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

}  // namespace fav
