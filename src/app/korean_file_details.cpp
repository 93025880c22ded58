#include "app/korean_file_details.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

namespace fav {
namespace {

// The columns of QFileSystemModel.
constexpr int kSizeColumn = 1;
constexpr int kKindColumn = 2;
constexpr int kDateColumn = 3;

// The file dialog's own words for a kind come from the desktop's type
// descriptions, in English where the system's locale is not Korean.
QString KindOf(const QFileSystemModel& model, const QModelIndex& index) {
    if (model.isDir(index))
        return QStringLiteral("폴더");
    const QString suffix = model.fileInfo(index).suffix();
    return suffix.isEmpty() ? QStringLiteral("파일") : suffix.toUpper() + QStringLiteral(" 파일");
}

}  // namespace

QString KoreanFileDetails::TextFor(const QModelIndex& index) {
    const auto* model = qobject_cast<const QFileSystemModel*>(index.model());
    if (model == nullptr)
        return index.data().toString();
    const QLocale locale;  // the program's default, Korean
    switch (index.column()) {
        case kSizeColumn:
            // A folder has no size of its own; the model leaves it blank.
            if (model->isDir(index))
                return index.data().toString();
            return locale.formattedDataSize(model->size(index));
        case kKindColumn:
            return KindOf(*model, index);
        case kDateColumn:
            return locale.toString(model->lastModified(index), QLocale::ShortFormat);
        default:
            return index.data().toString();
    }
}

void KoreanFileDetails::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == kSizeColumn || index.column() == kKindColumn ||
        index.column() == kDateColumn)
        option->text = TextFor(index);
}

void UseKoreanFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The detail view is the one with sizes and dates.
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details == nullptr)
        return;
    details->setItemDelegate(new KoreanFileDetails(details));
    // The Korean date is longer than the column Qt sizes for its own words:
    // wide enough for the longest one, so it is never cut.
    const QString longest =
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat);
    details->header()->resizeSection(kDateColumn,
                                     details->fontMetrics().horizontalAdvance(longest) + 24);
}

}  // namespace fav
