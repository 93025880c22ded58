#include "main/tree_menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace fav {
namespace {

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void ShowKey(QAction* action, const QKeySequence& key) {
    action->setShortcut(key);
    // Only while the menu is open, where it means the same as in the tree.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
}

}  // namespace

TreePopup BuildTreePopup(QWidget* parent) {
    TreePopup popup;
    popup.menu = new QMenu(QStringLiteral("트리 팝업"), parent);
    popup.menu->setObjectName(QStringLiteral("mnuTreePopup"));
    popup.menu->setAccessibleName(QStringLiteral("트리 팝업"));
    for (const TreeCommandItem& item : kTreeCommandItems)
        popup.commands[item.index] = AddItem(popup.menu, item.menuName, item.caption);
    popup.menu->addSeparator();
    popup.copy = AddItem(popup.menu, "mnuCopy", "복사");
    popup.paste = AddItem(popup.menu, "mnuPaste", "붙여넣기");
    // The keys the tree answers to, shown beside their items so the menu
    // teaches them; the tree itself handles the keys.
    ShowKey(popup.commands[3], QKeySequence(Qt::Key_Delete));
    ShowKey(popup.copy, QKeySequence(Qt::CTRL | Qt::Key_C));
    ShowKey(popup.paste, QKeySequence(Qt::CTRL | Qt::Key_V));
    return popup;
}

}  // namespace fav
