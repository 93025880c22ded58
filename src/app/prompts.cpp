#include "app/prompts.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "app/blocked_owner.h"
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

// How long after a box is opened its owner's focus is passed on to it.
constexpr int kOwnerFocusWatchMs = 1500;

QString Title() {
    return QString::fromUtf8(kApplicationTitle);
}

// Centred over its owner; a box without one (the second instance's message,
// whose other instance may keep a form on top) stays above every window and
// takes the focus, so it can never wait unseen behind another window.
void PrepareBox(QWidget& box, QWidget* parent) {
    CenterWhenShown(&box);
    if (parent != nullptr) {
        // A box opened as another window of ours closes (the settings window
        // before its confirmation) can find the focus handed back to its
        // owner after it was shown (sway): Return and Escape then went to the
        // owner, which the box blocks. Around the showing, the owner's focus
        // is passed on to the box; never another program's.
        const QPointer<QWidget> owner(parent->window());
        auto* watch = new QObject(&box);
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, watch,
                         [&box, owner](QWindow* focused) {
                             if (owner == nullptr || focused == nullptr ||
                                 focused != owner->windowHandle() || !box.isVisible())
                                 return;
                             box.raise();
                             box.activateWindow();
                         });
        QTimer::singleShot(kOwnerFocusWatchMs, watch, &QObject::deleteLater);
        return;
    }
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

// Opens `box` over its owner, without a loop of its own; `finished` runs at
// its end, after which the box deletes itself. A box whose owner goes is
// deleted with it and answers nothing.
template <typename Box, typename Finished>
void OpenBox(Box* box, Finished finished) {
    QObject::connect(box, &QDialog::finished, box,
                     [box, finished = std::move(finished)](int result) {
                         box->deleteLater();
                         finished(*box, result);
                     });
    // A message box drops its window flags (staying on top) when its
    // modality changes: they are put back.
    const Qt::WindowFlags flags = box->windowFlags();
    box->setWindowModality(box->parentWidget() != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (box->windowFlags() != flags)
        box->setWindowFlags(flags);
    box->show();
    KeepInFrontOfOwner(box);
}

// Qt's own dialog in Korean; nothing when it was cancelled.
void OpenFileDialog(QWidget* parent, const QString& caption, const QString& start,
                    const QString& filter, QFileDialog::FileMode mode,
                    QFileDialog::AcceptMode accept, Prompts::Answered<Prompts::Typed> answered) {
    auto* dialog = new QFileDialog(parent, caption, start, filter);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(accept);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    UseKoreanFileDialog(*dialog);
    OpenBox(dialog, [answered = std::move(answered)](QFileDialog& shown, int result) {
        if (result != QDialog::Accepted || shown.selectedFiles().isEmpty())
            answered(std::nullopt);
        else
            answered(shown.selectedFiles().constFirst());
    });
}

}  // namespace

void QtPrompts::OpenMessage(QWidget* parent, const QString& text, MessageIcon icon,
                            MessageAnswered answered) {
    auto* box = new QMessageBox(ToQt(icon), Title(), text, QMessageBox::Ok, parent);
    // Messages quote pages, names and answers: never read as rich text.
    ShowAsPlainText(*box);
    box->setAccessibleName(Title());
    box->setAccessibleDescription(text);
    KeepTitleWhole(*box);
    PrepareBox(*box, parent);
    // A button's click (Enter and Escape click one too) is the caller's, not
    // the box's own: the box stays up until the caller closes it. Only the
    // first counts; closing the window still closes it at once.
    auto* buttons = box->findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox"));
    const bool clicksAreOurs =
        buttons != nullptr &&
        QObject::disconnect(buttons, &QDialogButtonBox::clicked, box, nullptr);
    const CloseBox close = [shown = QPointer<QMessageBox>(box)] {
        if (shown != nullptr && shown->isVisible())
            shown->done(QMessageBox::Ok);
    };
    auto answeredOnce = std::make_shared<bool>(false);
    const auto answer = [box, answered, answeredOnce, close] {
        if (*answeredOnce)
            return;
        *answeredOnce = true;
        answered(box, close);
    };
    if (clicksAreOurs) {
        QObject::connect(buttons, &QDialogButtonBox::clicked, box, answer);
    } else {
        // Still before the box hides, though it cannot stay up after it.
        qWarning("favorite: a message box closes at its answer: its buttons were not found");
        QObject::connect(box, &QMessageBox::buttonClicked, box, answer);
    }
    // The window's own close is an answer too; it closes the box at once.
    OpenBox(box, [answer](QMessageBox&, int) { answer(); });
}

void QtPrompts::OpenYesNo(QWidget* parent, const QString& text, Answered<bool> answered) {
    OpenQuestion(parent, text, true, std::move(answered));
}

void QtPrompts::OpenYesNoDefaultNo(QWidget* parent, const QString& text, Answered<bool> answered) {
    OpenQuestion(parent, text, false, std::move(answered));
}

void QtPrompts::OpenQuestion(QWidget* parent, const QString& text, bool yesIsDefault,
                             Answered<bool> answered) {
    auto* box = new QMessageBox(QMessageBox::Question, Title(), text,
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    ShowAsPlainText(*box);
    box->setAccessibleName(Title());
    box->setAccessibleDescription(text);
    KeepTitleWhole(*box);
    PrepareBox(*box, parent);
    OpenBox(box, [answered = std::move(answered)](QMessageBox&, int result) {
        answered(result == QMessageBox::Yes);
    });
}

void QtPrompts::OpenText(QWidget* parent, const QString& prompt, const QString& initialText,
                         Answered<Typed> answered) {
    auto* box = new QInputDialog(parent);
    box->setWindowTitle(Title());  // own text: the application's name
    box->setLabelText(prompt);
    ShowAsPlainText(*box);
    box->setTextValue(initialText);
    box->setInputMode(QInputDialog::TextInput);
    PrepareBox(*box, parent);
    OpenBox(box, [answered = std::move(answered)](QInputDialog& shown, int result) {
        if (result != QDialog::Accepted)
            answered(std::nullopt);
        else
            answered(shown.textValue());
    });
}

void QtPrompts::OpenPassword(QWidget* parent, const QString& prompt, bool confirm,
                             Answered<Typed> answered) {
    auto* box = new PasswordDialog(prompt, confirm, parent);
    box->setWindowTitle(Title());  // own text: the application's name
    PrepareBox(*box, parent);
    OpenBox(box, [answered = std::move(answered)](PasswordDialog& shown, int result) {
        if (result != QDialog::Accepted)
            answered(std::nullopt);
        else
            answered(shown.Password());
    });
}

void QtPrompts::OpenFolderChooser(QWidget* parent, const QString& caption,
                                  const QString& startFolder, Answered<Typed> answered) {
    OpenFileDialog(parent, caption, startFolder, QString(), QFileDialog::Directory,
                   QFileDialog::AcceptOpen, std::move(answered));
}

void QtPrompts::OpenFileChooser(QWidget* parent, const QString& caption, const QString& startFolder,
                                const QString& filter, Answered<Typed> answered) {
    OpenFileDialog(parent, caption, startFolder, filter, QFileDialog::ExistingFile,
                   QFileDialog::AcceptOpen, std::move(answered));
}

void QtPrompts::OpenSaveChooser(QWidget* parent, const QString& caption,
                                const QString& proposedFile, const QString& filter,
                                Answered<Typed> answered) {
    OpenFileDialog(parent, caption, proposedFile, filter, QFileDialog::AnyFile,
                   QFileDialog::AcceptSave, std::move(answered));
}

}  // namespace fav
