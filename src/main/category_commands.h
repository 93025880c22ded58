#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include "app/request_task.h"

class QAction;
class QMenu;

namespace fav {

class frmMain;

// The category menu mnuCategory ("새로 추가", "이름 변경", "삭제", then
// "중복 사이트 찾기") that a right press on the category tabs opens. Each command asks the service
// first and then reloads the tabs and the tree from it.
class CategoryCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CategoryCommands)

public:
    // Lives as a child of the main window.
    explicit CategoryCommands(frmMain& main);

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
    Task<void> AddJob();
    Task<void> RenameJob();
    Task<void> RemoveJob();

    frmMain& main_;
    QMenu* mnuCategory_;
};

}  // namespace fav
