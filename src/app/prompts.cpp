#include "app/prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

#include "app/dialog_centering.h"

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

// Centred over its owner; a box without one (the second instance's message,
// whose other instance may keep a form on top) stays above every window and
// takes the focus, so it can never wait unseen behind another window.
void PrepareBox(QWidget& box, QWidget* parent) {
    CenterWhenShown(&box);
    if (parent != nullptr)
        return;
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
}

}  // namespace

void QtPrompts::ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
    QMessageBox box(ToQt(icon), Title(), text, QMessageBox::Ok, parent);
    box.setAccessibleName(Title());
    box.setAccessibleDescription(text);
    PrepareBox(box, parent);
    box.exec();
}

bool QtPrompts::AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setAccessibleName(Title());
    box.setAccessibleDescription(text);
    PrepareBox(box, parent);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::AskText(QWidget* parent, const QString& prompt,
                                          const QString& initialText) {
    QInputDialog box(parent);
    box.setWindowTitle(Title());
    box.setLabelText(prompt);
    box.setTextValue(initialText);
    box.setInputMode(QInputDialog::TextInput);
    PrepareBox(box, parent);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

std::optional<QString> QtPrompts::ChooseFolder(QWidget* parent, const QString& caption,
                                               const QString& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent, caption, startFolder);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtPrompts::ChooseOpenFile(QWidget* parent, const QString& caption,
                                                 const QString& startFolder,
                                                 const QString& filter) {
    const QString file = QFileDialog::getOpenFileName(parent, caption, startFolder, filter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> QtPrompts::ChooseSaveFile(QWidget* parent, const QString& caption,
                                                 const QString& proposedFile,
                                                 const QString& filter) {
    const QString file = QFileDialog::getSaveFileName(parent, caption, proposedFile, filter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

}  // namespace fav
