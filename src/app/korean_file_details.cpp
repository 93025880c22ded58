#include "app/korean_file_details.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace fav {
namespace {

// The columns of QFileSystemModel.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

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
        case kDateColumn:
            return locale.toString(model->lastModified(index), QLocale::ShortFormat);
        default:
            return index.data().toString();
    }
}

void KoreanFileDetails::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == kSizeColumn || index.column() == kDateColumn)
        option->text = TextFor(index);
}

void UseKoreanFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The detail view is the one with sizes and dates.
    if (auto* details = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView")))
        details->setItemDelegate(new KoreanFileDetails(details));
}

}  // namespace fav
