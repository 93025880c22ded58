#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include "app/request_task.h"
#include "model/sibling_names.h"

class QMenu;
class QWidget;

namespace fav {

struct AppContext;
class FavoritesPanel;

// What the category commands need of the window they work in.
struct CategoryEditingHost {
    // Their questions stand over it, and their requests are its requests.
    QWidget& window;
    // The service and the prompts.
    const AppContext& context;
    // The category tabs and the tree.
    FavoritesPanel& panel;
    // mnuCategory, which a right press on the tabs opens.
    QMenu& menu;
};

// The category menu's commands: a right press on the category tabs opens
// the menu, and add, rename and remove ask the service first and then
// reload the tabs and the tree from it.
class CategoryCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CategoryCommands)

public:
    // Lives as a child of the host's window.
    explicit CategoryCommands(CategoryEditingHost host);

    // Any press on the tabs; a right press makes the pressed tab the shown
    // one (the commands act on it) and opens the menu at the pointer.
    void ctlCategory1_MouseDown(Qt::MouseButton button, const QString& key,
                                const QPoint& globalPos);

    void mnuAddCategory_Click();
    void mnuRenameCategory_Click();
    void mnuRemoveCategory_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True, after telling the user why (once the message closed), when
    // another category than the one at `exceptIndex` holds the typed name.
    Task<bool> NameTaken(SiblingKind kind, QString typed, int exceptIndex);
    // The menu for the keyboard, on the tab that has the focus (else the
    // chosen one).
    void ShowMenuForKeys();
    Task<void> AddJob();
    Task<void> RenameJob();
    Task<void> RemoveJob();

    CategoryEditingHost host_;
};

}  // namespace fav
