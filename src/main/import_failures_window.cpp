/*
 * Builds the window that lists what an import left out and lets the user copy or save that list.
 * The constructor takes the failures, adds one row per failure (reason, location, name, address)
 * and wires the copy, save and close buttons. Copy and save both take their text from ListText,
 * which formats the stored failures rather than the tree's rows. Saving runs as a detached task
 * that awaits the user's choice of file, writes the text as UTF-8 and shows a message if writing
 * fails.
 */
#include "main/import_failures_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/prompts.h"

namespace fav {
namespace {

// Passes the length explicitly, so the view need not end in a null character and only its `size()`
// bytes are converted.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The caption is both the button's picture text and its accessible name, so a screen reader reads
// what is drawn; each picture is 96 by 32.
ImageButton* CaptionButton(const char* caption, const char* objectName, QWidget* parent,
                           ButtonStyle style = ButtonStyle::Secondary) {
    auto* button = new ImageButton(CaptionButtonPictures(Ko(caption), 96, 32, style), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(Ko(caption));
    return button;
}

}  // namespace

frmImportFailures::frmImportFailures(std::vector<ImportFailure> failures, const QString& summary,
                                     Prompts& prompts, QWidget* parent)
    : SkinnedDialog(Ko("가져오지 못한 항목"), QSize(640, 420), parent),
      failures_(std::move(failures)),
      prompts_(prompts),
      lstFailures_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("frmImportFailures"));
    // Closing destroys the window and with it the failures it holds, so the caller does not keep
    // or delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    ImageButton* imgTitleClose = AddTitleButton(TitleGlyph::Close, 0);
    imgTitleClose->setObjectName(QStringLiteral("imgTitleClose"));
    imgTitleClose->setAccessibleName(Ko("닫기"));

    auto* lblSummary = new QLabel(summary, this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setAccessibleName(Ko("가져오기 결과"));
    lblSummary->setWordWrap(true);
    ShowAsPlainText(*lblSummary);  // it names folders of the file read
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The count comes from the failures, not the rows, e.g. three failures fill `%1` with 3.
    auto* lblList = new QLabel(Ko("가져오지 못한 항목 %1개").arg(failures_.size()), this);
    lstFailures_->setObjectName(QStringLiteral("lstFailures"));
    lstFailures_->setAccessibleName(Ko("가져오지 못한 항목 목록"));
    lblList->setBuddy(lstFailures_);
    lstFailures_->setHeaderLabels({Ko("사유"), Ko("위치"), Ko("이름"), Ko("주소")});
    lstFailures_->setRootIsDecorated(false);
    lstFailures_->setUniformRowHeights(true);
    lstFailures_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are gathered first and added in a single call; the reserve sizes the list to one row
    // per failure.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(failures_.size()));
    for (const ImportFailure& failure : failures_) {
        QString name = FromUtf8(failure.name);
        // The suffix marks folders, so a folder and a site of the same name can be told apart.
        if (failure.isFolder)
            name += Ko(" (폴더)");
        auto* row =
            new QTreeWidgetItem(QStringList{FromUtf8(ImportFailureReasonText(failure.reason)),
                                            FromUtf8(failure.where), name, FromUtf8(failure.url)});
        // The address is also the tooltip of column 3, so an address cut off by the column's width
        // can still be read whole.
        row->setToolTip(3, PlainToolTip(FromUtf8(failure.url)));
        rows.append(row);
    }
    lstFailures_->addTopLevelItems(rows);
    // Users may drag the column widths; only the first three columns get a starting width here.
    lstFailures_->header()->setSectionResizeMode(QHeaderView::Interactive);
    lstFailures_->setColumnWidth(0, 130);
    lstFailures_->setColumnWidth(1, 140);
    lstFailures_->setColumnWidth(2, 150);

    ImageButton* imgCopy = CaptionButton("복사", "imgCopy", this);
    ImageButton* imgSave = CaptionButton("저장...", "imgSave", this);
    ImageButton* imgClose = CaptionButton("닫기", "imgClose", this, ButtonStyle::Primary);
    imgCopy->setToolTip(Ko("목록 전체를 클립보드에 복사합니다"));
    imgSave->setToolTip(Ko("목록을 텍스트 파일로 저장합니다"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(imgCopy);
    buttons->addWidget(imgSave);
    buttons->addWidget(imgClose);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    // The top margin leaves room for the skin's header band above the content.
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(lblSummary);
    layout->addWidget(lblList);
    layout->addWidget(lstFailures_, 1);
    layout->addLayout(buttons);

    connect(imgCopy, &ImageButton::clicked, this, &frmImportFailures::imgCopy_Click);
    connect(imgSave, &ImageButton::clicked, this, &frmImportFailures::imgSave_Click);
    connect(imgClose, &ImageButton::clicked, this, &frmImportFailures::close);
    connect(imgTitleClose, &ImageButton::clicked, this, &frmImportFailures::close);
}

QString frmImportFailures::ListText() const {
    // Formats the held failures, so the copy and the save give every item whatever is selected in
    // the list.
    return QString::fromStdString(FormatImportFailures(failures_));
}

void frmImportFailures::imgCopy_Click() {
    QApplication::clipboard()->setText(ListText());
}

void frmImportFailures::imgSave_Click() {
    Detach(SaveList());
}

Task<void> frmImportFailures::SaveList() {
    auto chosen = prompts_.ChooseSaveFile(this, Ko("가져오지 못한 항목 저장"),
                                          QDir::home().filePath(Ko("가져오지 못한 항목.txt")),
                                          Ko("텍스트 파일 (*.txt);;모든 파일 (*)"));
    // An empty result means the user cancelled the choice, and nothing is written.
    const std::optional<QString> file = co_await chosen;
    if (!file)
        co_return;
    // QSaveFile writes elsewhere and replaces the chosen file only on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile out(*file);
    const QByteArray bytes = ListText().toUtf8();
    // Stops at the first step that fails; comparing the bytes written with the size catches a
    // short write as well as an error.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        prompts_.ShowMessage(this, Ko("파일을 저장하지 못했습니다: %1").arg(*file),
                             MessageIcon::Error);
    }
}

}  // namespace fav
