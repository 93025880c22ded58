#include "main/category_commands.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

#include "app/app_context.h"
#include "app/failure_message.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "main/category_tabs.h"
#include "main/duplicate_sites_window.h"
#include "main/favorites_panel.h"
#include "main/frm_main.h"
#include "model/category_edit.h"
#include "service/request_wrappers.h"

namespace fav {
namespace {

QAction* AddMenuItem(QMenu* menu, const char* objectName, const char* caption) {
    QAction* action = menu->addAction(Ko(caption));
    action->setObjectName(QLatin1String(objectName));
    return action;
}

}  // namespace

CategoryCommands::CategoryCommands(frmMain& main)
    : QObject(&main), main_(main), mnuCategory_(new QMenu(&main)) {
    setObjectName(QStringLiteral("CategoryCommands"));
    mnuCategory_->setObjectName(QStringLiteral("mnuCategory"));
    mnuCategory_->setTitle(Ko("카테고리 메뉴"));
    mnuCategory_->setAccessibleName(Ko("카테고리 메뉴"));
    connect(AddMenuItem(mnuCategory_, "mnuAddCategory", "새로 추가"), &QAction::triggered, this,
            &CategoryCommands::mnuAddCategory_Click);
    connect(AddMenuItem(mnuCategory_, "mnuRenameCategory", "이름 변경"), &QAction::triggered, this,
            &CategoryCommands::mnuRenameCategory_Click);
    connect(AddMenuItem(mnuCategory_, "mnuRemoveCategory", "삭제"), &QAction::triggered, this,
            &CategoryCommands::mnuRemoveCategory_Click);
    mnuCategory_->addSeparator();
    connect(AddMenuItem(mnuCategory_, "mnuFindDuplicates", "중복 사이트 찾기"), &QAction::triggered,
            this, [this] { ShowDuplicateSites(main_.Parts()); });
    // The right press on the tabs opens this menu; the context menu event
    // that follows it must not go on to the window's own pop-up menu.
    main.Favorites()->ctlCategory1()->installEventFilter(this);
}

bool CategoryCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu && watched == main_.Favorites()->ctlCategory1()) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CategoryCommands::ctlCategory1_MouseDown(Qt::MouseButton button, const QString& key,
                                              const QPoint& globalPos) {
    if (button != Qt::RightButton)
        return;
    FavoritesPanel& panel = *main_.Favorites();
    CategoryTabs& tabs = *panel.ctlCategory1();
    if (!key.isEmpty() && key != tabs.SelKey()) {
        tabs.SetSelected(key);
        Detach(panel.LoadFavorites(panel.SelectedCategoryIdx()));
    }
    mnuCategory_->popup(globalPos);
}

void CategoryCommands::mnuAddCategory_Click() {
    Detach(AddJob());
}

Task<void> CategoryCommands::AddJob() {
    FavoritesPanel& panel = *main_.Favorites();
    Prompts& prompts = *main_.Context().prompts;
    if (panel.ctlCategory1()->ItemCount() >= kMaxCategories) {
        prompts.ShowMessage(&main_, Ko("10개이상 카테고리를 추가할수 없습니다"),
                            MessageIcon::Exclamation);
        co_return;
    }
    const std::optional<QString> typed =
        prompts.AskText(&main_, Ko("추가할 카테고리 이름"), QString());
    if (!typed || typed->trimmed().isEmpty())
        co_return;
    auto adding = AskService(&main_, main_.Context().service,
                             [name = typed->trimmed().toStdString()](const ServiceClient& service) {
                                 return AddCategoryNamed(service, name);
                             });
    const std::int32_t added = co_await adding;
    if (added < 1) {
        TellFailure(main_.Context(), &main_, Ko("카테고리 추가 실패"));
        co_return;
    }
    Task<void> reload = panel.Reload(added);
    co_await reload;
}

void CategoryCommands::mnuRenameCategory_Click() {
    Detach(RenameJob());
}

Task<void> CategoryCommands::RenameJob() {
    FavoritesPanel& panel = *main_.Favorites();
    Prompts& prompts = *main_.Context().prompts;
    const std::int32_t category = panel.SelectedCategoryIdx();
    if (category < 1)
        co_return;  // no tab is chosen: nothing to rename
    const QString current = panel.ctlCategory1()->SelText();
    const std::optional<QString> typed =
        prompts.AskText(&main_, Ko("변경할 카테고리 이름"), current);
    if (!typed || typed->trimmed().isEmpty() || typed->trimmed() == current)
        co_return;
    auto renaming =
        AskService(&main_, main_.Context().service,
                   [category, name = typed->trimmed().toStdString()](const ServiceClient& service) {
                       return RenameCategory(service, category, name);
                   });
    const bool renamed = co_await renaming;
    if (!renamed) {
        TellFailure(main_.Context(), &main_, Ko("카테고리 이름 변경 실패"));
        co_return;
    }
    // The tree shows the same category still; only the tabs are read again.
    Task<void> tabs = panel.LoadCategories(category);
    co_await tabs;
}

void CategoryCommands::mnuRemoveCategory_Click() {
    Detach(RemoveJob());
}

Task<void> CategoryCommands::RemoveJob() {
    FavoritesPanel& panel = *main_.Favorites();
    Prompts& prompts = *main_.Context().prompts;
    if (panel.ctlCategory1()->ItemCount() <= 1) {
        prompts.ShowMessage(&main_, Ko("최소한 1개의 카테고리는 존재하여야 합니다"),
                            MessageIcon::Exclamation);
        co_return;
    }
    const std::int32_t category = panel.SelectedCategoryIdx();
    if (category < 1)
        co_return;  // no tab is chosen: nothing to remove
    if (!prompts.AskYesNo(&main_,
                          Ko("선택한 카테고리와 하위 폴더,사이트들을 모두 삭제하시겠습니까?")))
        co_return;
    auto removing = AskService(
        &main_, main_.Context().service,
        [category](const ServiceClient& service) { return RemoveCategory(service, category); });
    const bool removed = co_await removing;
    if (!removed) {
        TellFailure(main_.Context(), &main_, Ko("카테고리 삭제 실패"));
        co_return;
    }
    Task<void> reload = panel.Reload(0);
    co_await reload;
}

}  // namespace fav
