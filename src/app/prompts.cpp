#include "app/prompts.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "app/dialog_centering.h"
#include "app/korean_file_details.h"
#include "app/password_dialog.h"
#include "app/plain_text.h"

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

// A box as narrow as a short text would cut its own title; every box is at
// least wide enough to show the title whole.
void KeepTitleWhole(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 220;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// Qt's own dialog in Korean; nothing when it was cancelled.
std::optional<QString> RunFileDialog(QWidget* parent, const QString& caption, const QString& start,
                                     const QString& filter, QFileDialog::FileMode mode,
                                     QFileDialog::AcceptMode accept) {
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    UseKoreanFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

void QtPrompts::ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
    ShowMessageAnswered(parent, text, icon, [](QWidget*, const CloseBox& close) { close(); });
}

void QtPrompts::ShowMessageAnswered(QWidget* parent, const QString& text, MessageIcon icon,
                                    const MessageAnswered& answered) {
    QMessageBox box(ToQt(icon), Title(), text, QMessageBox::Ok, parent);
    // Messages quote pages, names and answers: never read as rich text.
    ShowAsPlainText(box);
    box.setAccessibleName(Title());
    box.setAccessibleDescription(text);
    KeepTitleWhole(box);
    PrepareBox(box, parent);
    // A button's click (Enter and Escape click one too) is the caller's, not
    // the box's own: the box stays up until the caller closes it. Only the
    // first counts; closing the window still closes it at once.
    auto* buttons = box.findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox"));
    const bool clicksAreOurs =
        buttons != nullptr &&
        QObject::disconnect(buttons, &QDialogButtonBox::clicked, &box, nullptr);
    bool answeredOnce = false;
    const CloseBox close = [shown = QPointer<QMessageBox>(&box)] {
        if (shown != nullptr && shown->isVisible())
            shown->done(QMessageBox::Ok);
    };
    const auto answer = [&box, &answered, &answeredOnce, close] {
        if (answeredOnce)
            return;
        answeredOnce = true;
        answered(&box, close);
    };
    if (clicksAreOurs) {
        QObject::connect(buttons, &QDialogButtonBox::clicked, &box, answer);
    } else {
        // Still before the box hides, though it cannot stay up after it.
        qWarning("favorite: a message box closes at its answer: its buttons were not found");
        QObject::connect(&box, &QMessageBox::buttonClicked, &box, answer);
    }
    box.exec();
}

bool QtPrompts::AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    ShowAsPlainText(box);
    box.setAccessibleName(Title());
    box.setAccessibleDescription(text);
    KeepTitleWhole(box);
    PrepareBox(box, parent);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::AskText(QWidget* parent, const QString& prompt,
                                          const QString& initialText) {
    QInputDialog box(parent);
    box.setWindowTitle(Title());
    box.setLabelText(prompt);
    ShowAsPlainText(box);
    box.setTextValue(initialText);
    box.setInputMode(QInputDialog::TextInput);
    PrepareBox(box, parent);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

std::optional<QString> QtPrompts::AskPassword(QWidget* parent, const QString& prompt,
                                              bool confirm) {
    PasswordDialog box(prompt, confirm, parent);
    box.setWindowTitle(Title());
    PrepareBox(box, parent);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.Password();
}

std::optional<QString> QtPrompts::ChooseFolder(QWidget* parent, const QString& caption,
                                               const QString& startFolder) {
    return RunFileDialog(parent, caption, startFolder, QString(), QFileDialog::Directory,
                         QFileDialog::AcceptOpen);
}

std::optional<QString> QtPrompts::ChooseOpenFile(QWidget* parent, const QString& caption,
                                                 const QString& startFolder,
                                                 const QString& filter) {
    return RunFileDialog(parent, caption, startFolder, filter, QFileDialog::ExistingFile,
                         QFileDialog::AcceptOpen);
}

std::optional<QString> QtPrompts::ChooseSaveFile(QWidget* parent, const QString& caption,
                                                 const QString& proposedFile,
                                                 const QString& filter) {
    return RunFileDialog(parent, caption, proposedFile, filter, QFileDialog::AnyFile,
                         QFileDialog::AcceptSave);
}

}  // namespace fav
