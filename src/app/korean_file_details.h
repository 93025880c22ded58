#pragma once

#include <QStyledItemDelegate>

class QFileDialog;

namespace fav {

// Qt's own file dialog writes the size and date columns in the system
// locale's words, not the program's: this delegate writes them with the
// program's locale (Korean) from the file system model's own values.
class KoreanFileDetails final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KoreanFileDetails)

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // What the delegate shows for `index` of a file system model.
    static QString TextFor(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Qt's file dialog, not the desktop's: its texts follow the program's Korean
// translation, and its detail view shows sizes and dates in Korean.
void UseKoreanFileDialog(QFileDialog& dialog);

}  // namespace fav
