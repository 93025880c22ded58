#include "main/tree_menus.h"

#include <QAction>
#include <QMenu>

namespace fav {
namespace {

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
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
    return popup;
}

}  // namespace fav
