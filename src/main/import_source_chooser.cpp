#include "main/import_source_chooser.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/prompts.h"

namespace fav {

frmImportSource::frmImportSource(std::vector<BookmarkSource> found, Prompts& prompts,
                                 QWidget* parent)
    : SkinnedDialog(Ko("가져올 즐겨찾기 선택"), QSize(420, 320), parent),
      found_(std::move(found)),
      prompts_(prompts),
      lstSource_(new QListWidget(this)) {
    setObjectName(QStringLiteral("frmImportSource"));
    ImageButton* imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgClose->setObjectName(QStringLiteral("imgClose"));

    lstSource_->setObjectName(QStringLiteral("lstSource"));
    lstSource_->setAccessibleName(Ko("가져올 즐겨찾기"));
    for (const BookmarkSource& source : found_) {
        auto* row = new QListWidgetItem(QString::fromStdString(source.label), lstSource_);
        row->setToolTip(QString::fromStdString(source.path.string()));
    }
    new QListWidgetItem(Ko("파일 선택..."), lstSource_);
    new QListWidgetItem(Ko("폴더 선택..."), lstSource_);
    lstSource_->setCurrentRow(0);
    auto* label = new QLabel(Ko("가져올 즐겨찾기를 선택하세요"), this);
    label->setBuddy(lstSource_);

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
    layout->addLayout(buttons);

    connect(imgOK, &ImageButton::clicked, this, &frmImportSource::imgOK_Click);
    connect(imgCancel, &ImageButton::clicked, this, &frmImportSource::reject);
    connect(imgClose, &ImageButton::clicked, this, &frmImportSource::reject);
    connect(lstSource_, &QListWidget::itemActivated, this, &frmImportSource::imgOK_Click);
}

void frmImportSource::imgOK_Click() {
    const int row = lstSource_->currentRow();
    if (row < 0)
        return;
    const int sources = static_cast<int>(found_.size());
    if (row < sources) {
        chosen_ = found_[static_cast<std::size_t>(row)];
        accept();
        return;
    }
    std::optional<QString> picked;
    if (row == sources)
        picked = prompts_.ChooseOpenFile(this, Ko("가져올 북마크 HTML 파일"), QDir::homePath(),
                                         Ko("북마크 HTML 파일 (*.html *.htm);;모든 파일 (*)"));
    else
        picked = prompts_.ChooseFolder(this, Ko("가져올 즐겨찾기 폴더"), QDir::homePath());
    if (!picked)
        return;  // the chooser stays open for another choice
    chosen_ = ChosenSource(std::filesystem::path(picked->toStdString()));
    accept();
}

}  // namespace fav
