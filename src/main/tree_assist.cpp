#include "main/tree_assist.h"
#include "app/plain_text.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>

namespace fav {

TreeAssist::TreeAssist(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> open)
    : QObject(tree), tree_(tree), open_(std::move(open)) {
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
}

bool TreeAssist::IsNameCutOff(QTreeWidgetItem* item) const {
    if (item == nullptr)
        return false;
    const QRect cell = tree_->visualItemRect(item);
    if (cell.isEmpty())
        return false;
    const int iconWidth = item->icon(0).isNull() ? 0 : tree_->iconSize().width();
    // The style's margins around the icon and the text, twice each side.
    const int margins =
        4 * (tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1);
    const int needed = iconWidth + margins + tree_->fontMetrics().horizontalAdvance(item->text(0));
    const int shown = std::min(cell.right(), tree_->viewport()->width() - 1) - cell.left() + 1;
    return shown < needed;
}

bool TreeAssist::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        QTreeWidgetItem* current = tree_->currentItem();
        // Enter ends a label edit and nothing more: the editor lets it on to
        // the tree, where it must not open the node being renamed.
        const QWidget* focus = QApplication::focusWidget();
        if (enter && focus != nullptr && focus != tree_ && tree_->isAncestorOf(focus))
            return true;
        if (enter && current != nullptr && open_) {
            open_(current);
            return true;
        }
        return false;
    }
    // The type first: the viewport is asked for only then, never while the
    // tree is being taken down and its events still pass through here.
    if (event->type() == QEvent::ToolTip && watched == tree_->viewport()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QTreeWidgetItem* item = tree_->itemAt(help->pos());
        if (item != nullptr && IsNameCutOff(item)) {
            QToolTip::showText(help->globalPos(), PlainToolTip(item->text(0)), tree_->viewport(),
                               tree_->visualItemRect(item));
            return true;
        }
        if (item != nullptr && !item->toolTip(0).isEmpty())
            return false;  // a tooltip of the node's own
        // A name shown in full needs no tooltip; an earlier one goes.
        QToolTip::hideText();
        return true;
    }
    return false;
}

}  // namespace fav
