/*
 * Shows the import's source chooser: a list of the bookmark sources found, then two rows that open
 * a file prompt and a folder prompt, and two radio choices for where the bookmarks go. The
 * constructor fills the list and sets the choices from the ImportTargetOffer. OK or activating a
 * row runs imgOK_Click, which starts Choose. Choose either takes a found source at once or awaits
 * the Prompts file or folder chooser, then stores the result in chosen_ and accepts. Chosen and
 * Into are meant to be read once the dialog has been accepted.
 */
#include "main/import_source_chooser.h"

#include <QButtonGroup>
#include <QDir>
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

// found is moved into found_, so list row i is found_[i] for every i below found_.size(); Choose
// relies on that match.
frmImportSource::frmImportSource(std::vector<BookmarkSource> found, const ImportTargetOffer& offer,
                                 Prompts& prompts, QWidget* parent)
    : SkinnedDialog(Ko("가져올 즐겨찾기 선택"), QSize(420, 400), parent),
      found_(std::move(found)),
      prompts_(prompts),
      lstSource_(new QListWidget(this)),
      optNewCategory_(new QRadioButton(Ko("새 카테고리로 가져오기"), this)),
      optSelectedFolder_(new QRadioButton(this)) {
    setObjectName(QStringLiteral("frmImportSource"));
    ImageButton* imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgClose->setObjectName(QStringLiteral("imgClose"));

    lstSource_->setObjectName(QStringLiteral("lstSource"));
    lstSource_->setAccessibleName(Ko("가져올 즐겨찾기"));
    // One row per found source, captioned with its label, with its full path as the tooltip.
    for (const BookmarkSource& source : found_) {
        auto* row = new QListWidgetItem(QString::fromStdString(source.label), lstSource_);
        row->setToolTip(PlainToolTip(QString::fromStdString(source.path.string())));
    }
    // These two rows always come last. With three sources found they are rows 3 and 4; with none
    // they are rows 0 and 1.
    new QListWidgetItem(Ko("파일 선택..."), lstSource_);
    new QListWidgetItem(Ko("폴더 선택..."), lstSource_);
    // Row 0 is preselected: the first found source, or the file row when nothing was found.
    lstSource_->setCurrentRow(0);
    auto* label = new QLabel(Ko("가져올 즐겨찾기를 선택하세요"), this);
    label->setBuddy(lstSource_);

    // Where the bookmarks go. At ten categories only the folder is left;
    // the disabled choice says why.
    auto* targetLabel = new QLabel(Ko("가져올 위치"), this);
    optNewCategory_->setObjectName(QStringLiteral("optNewCategory"));
    optNewCategory_->setAccessibleName(Ko("새 카테고리로 가져오기"));
    optSelectedFolder_->setObjectName(QStringLiteral("optSelectedFolder"));
    // An empty folderLabel means no folder can be offered, so the caption carries no folder name
    // and the choice is disabled below.
    const QString folderCaption = offer.folderLabel.isEmpty()
                                      ? Ko("선택한 폴더로 가져오기")
                                      : Ko("선택한 폴더로 가져오기: %1").arg(offer.folderLabel);
    optSelectedFolder_->setText(folderCaption);
    optSelectedFolder_->setAccessibleName(folderCaption);
    optSelectedFolder_->setToolTip(
        Ko("이미 있는 주소의 사이트는 건너뛰고, 같은 이름의 폴더에는 새 사이트만 넣습니다"));
    // The group makes the two choices exclusive; it is parented to the dialog and goes with it.
    auto* targetGroup = new QButtonGroup(this);
    targetGroup->addButton(optNewCategory_);
    targetGroup->addButton(optSelectedFolder_);
    optNewCategory_->setEnabled(offer.newCategoryAllowed);
    if (!offer.newCategoryAllowed)
        optNewCategory_->setToolTip(Ko("10개이상 카테고리를 추가할수 없습니다"));
    optSelectedFolder_->setEnabled(!offer.folderLabel.isEmpty());
    (offer.newCategoryAllowed ? optNewCategory_ : optSelectedFolder_)->setChecked(true);

    auto* imgOK =
        new ImageButton(CaptionButtonPictures(Ko("확인"), 96, 32, ButtonStyle::Primary), this);
    auto* imgCancel = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK->setObjectName(QStringLiteral("imgOK"));
    imgCancel->setObjectName(QStringLiteral("imgCancel"));
    imgOK->setAccessibleName(Ko("확인"));
    imgCancel->setAccessibleName(Ko("취소"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(imgOK);
    buttons->addWidget(imgCancel);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addWidget(lstSource_, 1);
    layout->addWidget(targetLabel);
    layout->addWidget(optNewCategory_);
    layout->addWidget(optSelectedFolder_);
    layout->addLayout(buttons);

    connect(imgOK, &ImageButton::clicked, this, &frmImportSource::imgOK_Click);
    connect(imgCancel, &ImageButton::clicked, this, &frmImportSource::reject);
    connect(imgClose, &ImageButton::clicked, this, &frmImportSource::reject);
    // Activating a row does exactly what OK does.
    connect(lstSource_, &QListWidget::itemActivated, this, &frmImportSource::imgOK_Click);
}

// Reads the choice at call time; anything but the folder choice counts as NewCategory.
ImportInto frmImportSource::Into() const {
    return optSelectedFolder_->isChecked() ? ImportInto::SelectedFolder : ImportInto::NewCategory;
}

// Choose may wait on a prompt, so the click hands its task to Detach instead of waiting here.
void frmImportSource::imgOK_Click() {
    Detach(Choose());
}

Task<void> frmImportSource::Choose() {
    const int row = lstSource_->currentRow();
    // Without a current row or a checked target, the click does nothing and the dialog stays open.
    if (row < 0 || (!optNewCategory_->isChecked() && !optSelectedFolder_->isChecked()))
        co_return;
    const int sources = static_cast<int>(found_.size());
    // Rows below found_.size() are found sources, copied as they are, with no prompt.
    if (row < sources) {
        chosen_ = found_[static_cast<std::size_t>(row)];
        accept();
        co_return;
    }
    std::optional<QString> picked;
    // The first row past the sources asks for an HTML file, the next for a folder; with two
    // sources, row 2 is the file and row 3 the folder.
    if (row == sources) {
        auto choosing =
            prompts_.ChooseOpenFile(this, Ko("가져올 북마크 HTML 파일"), QDir::homePath(),
                                    Ko("북마크 HTML 파일 (*.html *.htm);;모든 파일 (*)"));
        picked = co_await choosing;
    } else {
        auto choosing = prompts_.ChooseFolder(this, Ko("가져올 즐겨찾기 폴더"), QDir::homePath());
        picked = co_await choosing;
    }
    if (!picked)
        co_return;  // the chooser stays open for another choice
    // ChosenSource turns the picked path into a source; a cancelled prompt never reaches here and
    // leaves chosen_ unchanged.
    chosen_ = ChosenSource(std::filesystem::path(picked->toStdString()));
    accept();
}

}  // namespace fav
