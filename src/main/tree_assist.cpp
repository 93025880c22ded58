#include "main/tree_assist.h"
#include "app/plain_text.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>

namespace fav {

TreeAssist::TreeAssist(QTreeView* tree, std::function<void(const QModelIndex&)> open)
    : QObject(tree), tree_(tree), open_(std::move(open)) {
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
}

bool TreeAssist::IsNameCutOff(const QModelIndex& index) const {
    if (!index.isValid())
        return false;
    const QRect cell = tree_->visualRect(index);
    if (cell.isEmpty())
        return false;
    const bool hasIcon = !index.data(Qt::DecorationRole).isNull();
    const int iconWidth = hasIcon ? tree_->iconSize().width() : 0;
    // The style's margins around the icon and the text, twice each side.
    const int margins =
        4 * (tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1);
    const int needed =
        iconWidth + margins + tree_->fontMetrics().horizontalAdvance(index.data().toString());
    const int shown = std::min(cell.right(), tree_->viewport()->width() - 1) - cell.left() + 1;
    return shown < needed;
}

bool TreeAssist::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const QModelIndex current = tree_->currentIndex();
        // Enter ends a label edit and nothing more: the editor lets it on to
        // the tree, where it must not open the node being renamed.
        const QWidget* focus = QApplication::focusWidget();
        if (enter && focus != nullptr && focus != tree_ && tree_->isAncestorOf(focus))
            return true;
        if (enter && current.isValid() && open_) {
            open_(current);
            return true;
        }
        return false;
    }
    // The type first: the viewport is asked for only then, never while the
    // tree is being taken down and its events still pass through here.
    if (event->type() == QEvent::ToolTip && watched == tree_->viewport()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex item = tree_->indexAt(help->pos());
        if (IsNameCutOff(item)) {
            QToolTip::showText(help->globalPos(), PlainToolTip(item.data().toString()),
                               tree_->viewport(), tree_->visualRect(item));
            return true;
        }
        if (item.isValid() && !item.data(Qt::ToolTipRole).toString().isEmpty())
            return false;  // a tooltip of the node's own
        // A name shown in full needs no tooltip; an earlier one goes.
        QToolTip::hideText();
        return true;
    }
    return false;
}

}  // namespace fav
