/*
 * Runs the progress window for an import or other long work over many sites. The caller reports
 * through SetStatus, SetBusy and SetProgress or SetCounts; the bar stays indeterminate until a
 * total is given. A cancel from the button, Escape or a user's close sets cancelRequested_ once,
 * disables the button and emits Cancelled. The caller then reads CancelRequested or reacts to the
 * signal, and closes the window itself when its work ends.
 */
#include "main/import_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/request.h"
#include "exchange/import_run.h"

namespace fav {

// Delegates to the general constructor with the import's own caption and count name.
frmImportProgress::frmImportProgress(QWidget* parent)
    : frmImportProgress(parent, Ko("PC 즐겨찾기 가져오기"), Ko("가져온 개수")) {}

frmImportProgress::frmImportProgress(QWidget* parent, const QString& caption,
                                     const QString& countsName)
    : SkinnedDialog(caption, QSize(400, 190), parent),
      lblStatus_(new QLabel(this)),
      pbProgress_(new QProgressBar(this)),
      lblCount_(new QLabel(this)),
      imgCancel_(new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this)) {
    setObjectName(QStringLiteral("frmImportProgress"));
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setAccessibleName(Ko("진행 상황"));
    ShowAsPlainText(*lblStatus_);  // it names what is being imported
    pbProgress_->setObjectName(QStringLiteral("pbProgress"));
    pbProgress_->setAccessibleName(Ko("진행률"));
    // A range of 0 to 0 makes the bar move without an end until a total is set.
    pbProgress_->setRange(0, 0);
    ShowAsPlainText(*lblCount_);
    lblCount_->setObjectName(QStringLiteral("lblCount"));
    lblCount_->setAccessibleName(countsName);
    imgCancel_->setObjectName(QStringLiteral("imgCancel"));
    imgCancel_->setAccessibleName(Ko("취소"));
    // The click reaches the window even while a request is under way.
    LetAbandonRequest(imgCancel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(imgCancel_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 14);
    layout->setSpacing(8);
    layout->addWidget(lblStatus_);
    layout->addWidget(pbProgress_);
    layout->addWidget(lblCount_);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(imgCancel_, &ImageButton::clicked, this, &frmImportProgress::imgCancel_Click);
}

void frmImportProgress::SetStatus(const QString& text) {
    lblStatus_->setText(text);
    // The status also becomes the window's accessible description, so a screen reader gets each
    // change.
    setAccessibleDescription(text);
}

void frmImportProgress::SetBusy() {
    pbProgress_->setRange(0, 0);
}

void frmImportProgress::SetProgress(std::size_t done, std::size_t total,
                                    const ImportCounts& counts) {
    // A total of 0 sets the range to 0 to 0 and so shows the busy bar; e.g. done 3 of total 10
    // fills the bar to 30%.
    pbProgress_->setRange(0, static_cast<int>(total));
    pbProgress_->setValue(static_cast<int>(done));
    lblCount_->setText(Ko("%1 / %2  (폴더 %3개, 사이트 %4개 저장)")
                           .arg(done)
                           .arg(total)
                           .arg(counts.foldersAdded)
                           .arg(counts.sitesAdded));
}

void frmImportProgress::SetCounts(std::size_t done, std::size_t total, const QString& counts) {
    pbProgress_->setRange(0, static_cast<int>(total));
    pbProgress_->setValue(static_cast<int>(done));
    lblCount_->setText(counts);
}

void frmImportProgress::imgCancel_Click() {
    // The guard makes a second click, Escape or close after the first do nothing, so Cancelled is
    // emitted only once.
    if (cancelRequested_)
        return;
    cancelRequested_ = true;
    imgCancel_->setEnabled(false);
    SetStatus(Ko("가져오기를 취소하는중..."));
    emit Cancelled();
}

void frmImportProgress::closeEvent(QCloseEvent* event) {
    // Closing the window is a cancel; the import closes it itself when done.
    if (!cancelRequested_ && isVisible() && event->spontaneous()) {
        event->ignore();
        imgCancel_Click();
        return;
    }
    SkinnedDialog::closeEvent(event);
}

}  // namespace fav
