/*
 * Builds the export's first dialog. Two radio buttons in one group pick the form, and Form reads
 * them at any time. A checkable list holds one row per category in the order given, with the shown
 * category ticked. imgOK_Click copies the ticked rows into chosen_ and accepts only when at least
 * one row is ticked. Cancel and the title's close button reject.
 */
#include "main/export_chooser.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/prompts.h"

namespace fav {

frmExportChoice::frmExportChoice(const std::vector<ExportCategory>& categories, std::int32_t shown,
                                 Prompts& prompts, QWidget* parent)
    : SkinnedDialog(Ko("즐겨찾기 내보내기"), QSize(420, 420), parent),
      categories_(categories),
      prompts_(prompts),
      optUrlFolder_(new QRadioButton(Ko("PC 즐겨찾기 폴더 (.url 파일)"), this)),
      optBookmarkHtml_(new QRadioButton(Ko("북마크 HTML 파일 (브라우저에서 가져오기용)"), this)),
      lstCategories_(new QListWidget(this)) {
    setObjectName(QStringLiteral("frmExportChoice"));
    ImageButton* imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgClose->setAccessibleName(Ko("닫기"));

    auto* formLabel = new QLabel(Ko("내보낼 형식"), this);
    optUrlFolder_->setObjectName(QStringLiteral("optUrlFolder"));
    optUrlFolder_->setAccessibleName(optUrlFolder_->text());
    optBookmarkHtml_->setObjectName(QStringLiteral("optBookmarkHtml"));
    optBookmarkHtml_->setAccessibleName(optBookmarkHtml_->text());
    // The group keeps the two forms exclusive, and the URL folder starts ticked, so Form always
    // has an answer.
    auto* formGroup = new QButtonGroup(this);
    formGroup->addButton(optUrlFolder_);
    formGroup->addButton(optBookmarkHtml_);
    optUrlFolder_->setChecked(true);

    lstCategories_->setObjectName(QStringLiteral("lstCategories"));
    lstCategories_->setAccessibleName(Ko("내보낼 카테고리"));
    for (const ExportCategory& category : categories_) {
        // A category's name is the user's text: shown as it is, never as markup.
        auto* row = new QListWidgetItem(category.name, lstCategories_);
        // Rows can be ticked and selected but not edited. Only the row whose idx equals shown
        // starts ticked; if no category has that idx, none is.
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(category.idx == shown ? Qt::Checked : Qt::Unchecked);
        row->setToolTip(PlainToolTip(category.name));
    }
    lstCategories_->setCurrentRow(0);
    auto* listLabel = new QLabel(Ko("내보낼 카테고리 (여럿이면 카테고리마다 폴더 하나)"), this);
    listLabel->setWordWrap(true);
    listLabel->setBuddy(lstCategories_);

    auto* imgOK =
        new ImageButton(CaptionButtonPictures(Ko("다음"), 96, 32, ButtonStyle::Primary), this);
    auto* imgCancel = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK->setObjectName(QStringLiteral("imgOK"));
    imgCancel->setObjectName(QStringLiteral("imgCancel"));
    imgOK->setAccessibleName(Ko("다음"));
    imgCancel->setAccessibleName(Ko("취소"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(imgOK);
    buttons->addWidget(imgCancel);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    // The top margin clears the skinned header drawn above the contents, plus 12 pixels.
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(formLabel);
    layout->addWidget(optUrlFolder_);
    layout->addWidget(optBookmarkHtml_);
    layout->addWidget(listLabel);
    // The stretch factor 1 gives the list all the height the dialog has to spare.
    layout->addWidget(lstCategories_, 1);
    layout->addLayout(buttons);

    connect(imgOK, &ImageButton::clicked, this, &frmExportChoice::imgOK_Click);
    connect(imgCancel, &ImageButton::clicked, this, &frmExportChoice::reject);
    connect(imgClose, &ImageButton::clicked, this, &frmExportChoice::reject);
}

ExportForm frmExportChoice::Form() const {
    return optBookmarkHtml_->isChecked() ? ExportForm::BookmarkHtml : ExportForm::UrlFolder;
}

void frmExportChoice::imgOK_Click() {
    // Cleared first, so a second click after a refusal does not add rows twice.
    chosen_.clear();
    for (int row = 0; row < lstCategories_->count(); ++row) {
        if (lstCategories_->item(row)->checkState() == Qt::Checked)
            chosen_.push_back(categories_[static_cast<std::size_t>(row)]);
    }
    // With nothing ticked the dialog stays open after the message instead of accepting an empty
    // export.
    if (chosen_.empty()) {
        prompts_.ShowMessage(this, Ko("내보낼 카테고리를 하나 이상 선택해 주세요."),
                             MessageIcon::Information);
        return;
    }
    accept();
}

}  // namespace fav
