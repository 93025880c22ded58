#include "main/category_commands.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QToolButton>

#include "app/app_context.h"
#include "app/failure_message.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/stale_tell.h"
#include "model/category_edit.h"
#include "model/category_removal.h"
#include "model/loaders.h"
#include "model/sibling_names.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace fav {

CategoryCommands::CategoryCommands(CategoryEditingHost host) : QObject(&host.window), host_(host) {
    setObjectName(QStringLiteral("CategoryCommands"));
    // The right press on the tabs opens the menu; the context menu event
    // that follows it must not go on to the window's own pop-up menu.
    host_.panel.ctlCategory1()->installEventFilter(this);
}

bool CategoryCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu && watched == host_.panel.ctlCategory1()) {
        event->accept();
        // Shift+F10 or the Menu key on a tab: the menu of that tab, under it.
        if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse)
            ShowMenuForKeys();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CategoryCommands::ShowMenuForKeys() {
    CategoryTabs& tabs = *host_.panel.ctlCategory1();
    QToolButton* at = nullptr;
    QString key;
    for (int i = 0; i < tabs.ItemCount(); ++i) {
        QToolButton* tab = tabs.TabAt(i);
        if (tab->hasFocus() || (at == nullptr && tabs.KeyAt(i) == tabs.SelKey())) {
            at = tab;
            key = tabs.KeyAt(i);
        }
        if (tab->hasFocus())
            break;
    }
    const QPoint where = at != nullptr ? at->mapToGlobal(QPoint(0, at->height()))
                                       : tabs.mapToGlobal(QPoint(0, tabs.height()));
    ctlCategory1_MouseDown(Qt::RightButton, key, where);
}

void CategoryCommands::ctlCategory1_MouseDown(Qt::MouseButton button, const QString& key,
                                              const QPoint& globalPos) {
    if (button != Qt::RightButton)
        return;
    FavoritesPanel& panel = host_.panel;
    CategoryTabs& tabs = *panel.ctlCategory1();
    if (!key.isEmpty() && key != tabs.SelKey()) {
        tabs.SetSelected(key);
        Detach(panel.LoadFavorites(panel.SelectedCategoryIdx()));
    }
    host_.menu.popup(globalPos);
}

Task<bool> CategoryCommands::NameTaken(SiblingKind kind, QString typed, int exceptIndex) {
    std::vector<std::string> siblings;
    const QStringList names = host_.panel.ctlCategory1()->Names();
    for (int i = 0; i < names.size(); ++i) {
        if (i != exceptIndex)
            siblings.push_back(names[i].toStdString());
    }
    if (typed.trimmed().isEmpty() || !NameTakenBySibling(typed.toStdString(), siblings))
        co_return false;
    // Told before the name is asked again, one box at a time.
    auto told = host_.context.prompts->Tell(
        &host_.window, QString::fromStdString(TakenNameMessage(kind, typed.toStdString())),
        MessageIcon::Exclamation);
    co_await told;
    co_return true;
}

void CategoryCommands::mnuAddCategory_Click() {
    Detach(AddJob());
}

Task<void> CategoryCommands::AddJob() {
    FavoritesPanel& panel = host_.panel;
    Prompts& prompts = *host_.context.prompts;
    if (panel.ctlCategory1()->ItemCount() >= kMaxCategories) {
        prompts.ShowMessage(&host_.window, Ko("10개이상 카테고리를 추가할수 없습니다"),
                            MessageIcon::Exclamation);
        co_return;
    }
    auto asked = prompts.AskText(&host_.window, Ko("추가할 카테고리 이름"), QString());
    std::optional<QString> typed = co_await asked;
    // A taken name is refused with the reason and asked for again, the
    // typed name kept to be corrected.
    while (typed) {
        Task<bool> taken = NameTaken(SiblingKind::Category, *typed, -1);
        if (!co_await taken)
            break;
        auto again = prompts.AskText(&host_.window, Ko("추가할 카테고리 이름"), *typed);
        typed = co_await again;
    }
    if (!typed || typed->trimmed().isEmpty())
        co_return;
    auto adding = AskService(&host_.window, host_.context.service,
                             [name = typed->trimmed().toStdString()](const ServiceClient& service) {
                                 return AddCategoryNamed(service, name);
                             });
    const std::int32_t added = co_await adding;
    if (added < 1) {
        TellFailure(host_.context, &host_.window, Ko("카테고리 추가 실패"));
        co_return;
    }
    Task<void> reload = panel.Reload(added);
    co_await reload;
}

void CategoryCommands::mnuRenameCategory_Click() {
    Detach(RenameJob());
}

Task<void> CategoryCommands::RenameJob() {
    FavoritesPanel& panel = host_.panel;
    Prompts& prompts = *host_.context.prompts;
    const std::int32_t category = panel.SelectedCategoryIdx();
    if (category < 1)
        co_return;  // no tab is chosen: nothing to rename
    const QString current = panel.ctlCategory1()->SelText();
    const int selected = static_cast<int>(panel.ctlCategory1()->Names().indexOf(current));
    auto asked = prompts.AskText(&host_.window, Ko("변경할 카테고리 이름"), current);
    std::optional<QString> typed = co_await asked;
    while (typed && typed->trimmed() != current) {
        Task<bool> taken = NameTaken(SiblingKind::Category, *typed, selected);
        if (!co_await taken)
            break;
        auto again = prompts.AskText(&host_.window, Ko("변경할 카테고리 이름"), *typed);
        typed = co_await again;
    }
    if (!typed || typed->trimmed().isEmpty() || typed->trimmed() == current)
        co_return;
    auto renaming = AskService(
        &host_.window, host_.context.service,
        [category, name = typed->trimmed().toStdString(),
         base = panel.Revisions().CategoryNameBase(category)](const ServiceClient& service) {
            return RenameCategoryOn(service, category, name, base);
        });
    const ChangeAnswer renamed = co_await renaming;
    if (renamed.text != kAnswerOk) {
        if (!TellIfStale(panel, &prompts, &host_.window, renamed.text))
            TellFailure(host_.context, &host_.window, Ko("카테고리 이름 변경 실패"));
        co_return;
    }
    if (renamed.revision)
        panel.Revisions().NoteOwnCategoryChange(category, *renamed.revision);
    // The tree shows the same category still; only the tabs are read again.
    Task<void> tabs = panel.LoadCategories(category);
    co_await tabs;
}

void CategoryCommands::mnuRemoveCategory_Click() {
    Detach(RemoveJob());
}

Task<void> CategoryCommands::RemoveJob() {
    FavoritesPanel& panel = host_.panel;
    Prompts& prompts = *host_.context.prompts;
    if (panel.ctlCategory1()->ItemCount() <= 1) {
        prompts.ShowMessage(&host_.window, Ko("최소한 1개의 카테고리는 존재하여야 합니다"),
                            MessageIcon::Exclamation);
        co_return;
    }
    const std::int32_t category = panel.SelectedCategoryIdx();
    if (category < 1)
        co_return;  // no tab is chosen: nothing to remove
    // The question names what goes: the category's name and its size as
    // the service has it now (the tree may show it half loaded, or not yet).
    const QString name = panel.ctlCategory1()->SelText();
    auto reading =
        AskService(&host_.window, host_.context.service,
                   [category, key = Session().SessionCipherKey](const ServiceClient& service) {
                       return ReadFavorites(service, category, false, key);
                   });
    const FavoriteList held = co_await reading;
    const std::optional<CategoryCounts> counts =
        held.framed ? std::optional(CountCategoryItems(held.tree)) : std::nullopt;
    auto asked = prompts.AskYesNoDefaultNo(
        &host_.window, QString::fromStdString(RemoveCategoryQuestion(name.toStdString(), counts)));
    if (!co_await asked)
        co_return;
    // The tabs may have changed under the question.
    if (panel.SelectedCategoryIdx() != category)
        co_return;
    auto removing = AskService(
        &host_.window, host_.context.service,
        [category, base = panel.Revisions().CategoryContentBase(category)](
            const ServiceClient& service) { return RemoveCategoryOn(service, category, base); });
    const ChangeAnswer removed = co_await removing;
    if (removed.text != kAnswerOk) {
        // Changed elsewhere since this PC showed it: nothing was removed,
        // and the user sees what the category now holds before deciding.
        if (!TellIfStale(panel, &prompts, &host_.window, removed.text))
            TellFailure(host_.context, &host_.window, Ko("카테고리 삭제 실패"));
        co_return;
    }
    Task<void> reload = panel.Reload(0);
    co_await reload;
}

}  // namespace fav
