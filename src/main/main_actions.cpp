/*
 * Builds the main window's commands from one table and keeps each one's shown and enabled state.
 * MainCommandTable lists every MainCommand once with its button name, caption, menus, keys and key
 * scope; the constructor turns each row into a QAction and adds it to the menus its places name,
 * in table order. MakeTopMenuButtons and ListenOn then attach the same actions to the top buttons
 * and to the tree. SetAvailable, FollowSelection, SessionEnded and HoldBack only record state and
 * call Refresh, which derives visibility from availability and the enabled state from Ready.
 */
#include "main/main_actions.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <algorithm>

#include "app/image_button.h"
#include "app/plain_text.h"
#include "main/top_menu_pictures.h"

namespace fav {
namespace {

// Turns a UTF-8 literal from the table into a QString.
QString Ko(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Delete with any of Shift, Ctrl and Alt held still deletes, as it always has.
QList<QKeySequence> DeleteKeys() {
    // Eight sequences, one for each subset of Shift, Ctrl and Alt from none to all three, each
    // with Delete.
    QList<QKeySequence> keys;
    for (const Qt::KeyboardModifiers held :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier),
          Qt::ShiftModifier | Qt::ControlModifier, Qt::ShiftModifier | Qt::AltModifier,
          Qt::ControlModifier | Qt::AltModifier,
          Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier})
        keys << QKeySequence(QKeyCombination(held, Qt::Key_Delete));
    return keys;
}

QMenu* NewMenu(QWidget* parent, const char* objectName, const char* title) {
    // The menu is parented to the window and lives as long as it.
    auto* menu = new QMenu(Ko(title), parent);
    menu->setObjectName(QLatin1String(objectName));
    menu->setAccessibleName(Ko(title));
    return menu;
}

}  // namespace

const std::vector<MainCommandInfo>& MainCommandTable() {
    // A function-local static, built on the first call and shared by every later one. Each
    // MainCommand has exactly one row here, so the constructor fills actions_ for every command.
    // Row order is the order of menu items and of top buttons.
    static const std::vector<MainCommandInfo> table{
        // Enter is the tree's own key for it (TreeAssist): as a key of the
        // action it would also fire for Enter on another item of the open
        // menu. The menu shows it beside the caption.
        {MainCommand::OpenItem,
         nullptr,
         "mnuOpenItem",
         "열기\tEnter",
         kTreePopup,
         KeyScope::None,
         {}},
        {MainCommand::AddSite,
         "imgTopMenu0",
         "mnuAddSite",
         "사이트 추가",
         kTreePopup,
         KeyScope::Window,
         {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)},
         true},
        {MainCommand::AddFolder,
         "imgTopMenu1",
         "mnuAddFolder",
         "폴더 추가",
         kTreePopup,
         KeyScope::None,
         {}},
        {MainCommand::Edit, "imgTopMenu2", "mnuEdit", "편집", kTreePopup, KeyScope::None, {}},
        {MainCommand::Rename,
         nullptr,
         "mnuRename",
         "이름 바꾸기",
         kTreePopup,
         KeyScope::Tree,
         {QKeySequence(Qt::Key_F2)}},
        {MainCommand::Delete, "imgTopMenu3", "mnuDelete", "삭제", kTreePopup, KeyScope::Tree,
         DeleteKeys()},
        {MainCommand::Import,
         "imgTopMenu4",
         "mnuImport",
         "즐겨찾기 가져오기",
         kTreePopup,
         KeyScope::None,
         {}},
        {MainCommand::Export,
         "imgTopMenu5",
         "mnuExport",
         "즐겨찾기 내보내기",
         kTreePopup,
         KeyScope::None,
         {}},
        {MainCommand::Cut,
         nullptr,
         "mnuCut",
         "잘라내기",
         kTreePopup,
         KeyScope::Tree,
         {QKeySequence(Qt::CTRL | Qt::Key_X)},
         true},
        {MainCommand::Copy,
         nullptr,
         "mnuCopy",
         "복사",
         kTreePopup,
         KeyScope::Tree,
         {QKeySequence(Qt::CTRL | Qt::Key_C)}},
        {MainCommand::Paste,
         nullptr,
         "mnuPaste",
         "붙여넣기",
         kTreePopup,
         KeyScope::Tree,
         {QKeySequence(Qt::CTRL | Qt::Key_V)}},
        {MainCommand::CopyLoginId,
         nullptr,
         "mnuCopyLoginId",
         "로그인 아이디 복사",
         kTreePopup,
         KeyScope::Tree,
         {QKeySequence(Qt::CTRL | Qt::Key_B)},
         true},
        {MainCommand::CopyPassword,
         nullptr,
         "mnuCopyPassword",
         "비밀번호 복사",
         kTreePopup,
         KeyScope::Tree,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)}},
        {MainCommand::Open, nullptr, "mnuOpen", "즐겨찾기 열기", kTrayPopup, KeyScope::None, {}},
        {MainCommand::Settings,
         "imgTopMenu7",
         "mnuConfig",
         "환경 설정",
         kTrayPopup,
         KeyScope::None,
         {},
         true},
        {MainCommand::Logout,
         "imgTopMenu8",
         "mnuLogout",
         "로그아웃",
         kTrayPopup,
         KeyScope::Window,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
         true},
        {MainCommand::Exit,
         nullptr,
         "mnuExit",
         "즐겨찾기 종료 하기",
         kTrayPopup,
         KeyScope::None,
         {}},
        {MainCommand::AddCategory,
         nullptr,
         "mnuAddCategory",
         "새로 추가",
         kCategoryMenu,
         KeyScope::None,
         {}},
        {MainCommand::RenameCategory,
         nullptr,
         "mnuRenameCategory",
         "이름 변경",
         kCategoryMenu,
         KeyScope::None,
         {}},
        {MainCommand::RemoveCategory,
         nullptr,
         "mnuRemoveCategory",
         "삭제",
         kCategoryMenu,
         KeyScope::None,
         {}},
        {MainCommand::FindDuplicates,
         nullptr,
         "mnuFindDuplicates",
         "중복 사이트 찾기",
         kCategoryMenu,
         KeyScope::None,
         {},
         true},
        {MainCommand::FindDeadLinks,
         nullptr,
         "mnuFindDeadLinks",
         "끊어진 링크 찾기",
         kCategoryMenu,
         KeyScope::Window,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}},
        {MainCommand::Find,
         nullptr,
         "mnuFind",
         "찾기",
         kTreePopup,
         KeyScope::Window,
         {QKeySequence(Qt::CTRL | Qt::Key_F)},
         true},
        {MainCommand::Reload,
         nullptr,
         "mnuReload",
         "새로 고침",
         kCategoryMenu,
         KeyScope::Window,
         {QKeySequence(Qt::Key_F5)},
         true},
        {MainCommand::NextCategory,
         nullptr,
         "mnuNextCategory",
         "다음 카테고리",
         kCategoryMenu,
         KeyScope::Window,
         {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)}},
        {MainCommand::PreviousCategory,
         nullptr,
         "mnuPreviousCategory",
         "이전 카테고리",
         kCategoryMenu,
         KeyScope::Window,
         {QKeySequence(Qt::CTRL | Qt::Key_PageUp),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}},
    };
    return table;
}

MainActions::MainActions(QWidget* window)
    : QObject(window),
      window_(window),
      treePopup_(NewMenu(window, "mnuTreePopup", "트리 팝업")),
      trayPopup_(NewMenu(window, "mnuTrayPopup", "트레이 팝업")),
      categoryMenu_(NewMenu(window, "mnuCategory", "카테고리 메뉴")) {
    setObjectName(QStringLiteral("MainActions"));
    // Every action is a child of the window, not of this object, so its menus and buttons can hold
    // it for the window's whole life.
    for (const MainCommandInfo& info : MainCommandTable()) {
        auto* action = new QAction(Ko(info.text), window);
        action->setObjectName(QLatin1String(info.objectName));
        if (!info.keys.isEmpty()) {
            action->setShortcuts(info.keys);
            // The shortcut is shown beside the item in pop-up menus too.
            action->setShortcutVisibleInContextMenu(true);
            // The tree's keys only while it has the focus: the same keys mean
            // something else in a text box.
            action->setShortcutContext(info.keyScope == KeyScope::Window ? Qt::WindowShortcut
                                                                         : Qt::WidgetShortcut);
            // A window-wide action must be added to the window for Qt::WindowShortcut to fire
            // anywhere in it. A tree action gets Qt::WidgetShortcut, which fires only while a
            // widget holding it has the focus: the tree after ListenOn, or a menu that lists it.
            // The tooltip is the caption followed by the first key in the platform's own notation
            // in brackets, as " (Ctrl+F)".
            if (info.keyScope == KeyScope::Window) {
                window->addAction(action);
                action->setToolTip(PlainToolTip(
                    Ko(info.text) + QStringLiteral(" (") +
                    info.keys.front().toString(QKeySequence::NativeText) + QLatin1Char(')')));
            }
        }
        for (const auto& [place, menu] :
             {std::pair{kTreePopup, treePopup_}, std::pair{kTrayPopup, trayPopup_},
              std::pair{kCategoryMenu, categoryMenu_}}) {
            // places is a bit mask; a row may name more than one menu.
            if ((info.places & place) == 0)
                continue;
            // A separator is added only after existing items, so no menu starts with one: in the
            // tree pop-up AddSite gets its separator because OpenItem is already there.
            if (info.separatorBefore && !menu->isEmpty())
                menu->addSeparator();
            menu->addAction(action);
        }
        actions_[info.command] = action;
    }
}

const MainCommandInfo& MainActions::Info(MainCommand command) const {
    const auto& table = MainCommandTable();
    // A linear search of the table; every command has a row, so a match is always found.
    return *std::find_if(table.begin(), table.end(), [command](const MainCommandInfo& info) {
        return info.command == command;
    });
}

QAction* MainActions::Action(MainCommand command) const {
    // at() on the map the constructor filled for every command.
    return actions_.at(command);
}

std::vector<ImageButton*> MainActions::MakeTopMenuButtons(QWidget* parent) {
    std::vector<ImageButton*> made;
    for (const MainCommandInfo& info : MainCommandTable()) {
        // Only rows with a button name get a button, eight of them in this table, from AddSite to
        // Logout in table order.
        if (info.buttonName == nullptr)
            continue;
        QAction* action = Action(info.command);
        auto* button = new ImageButton(TopMenuPictures(info.command), parent);
        button->setObjectName(QLatin1String(info.buttonName));
        button->setToolTip(PlainToolTip(action->text()));
        button->setAccessibleName(action->text());
        // A click triggers the action, so a disabled action also ignores its button.
        connect(button, &ImageButton::clicked, action, &QAction::trigger);
        // Copies the action's visibility and enabled state onto the button. It runs once now for
        // the state already set and again on each changed signal; the button as context
        // disconnects it when the button goes.
        const auto follow = [button, action] {
            button->setHidden(!action->isVisible());
            button->setEnabled(action->isEnabled());
        };
        connect(action, &QAction::changed, button, follow);
        follow();
        buttons_[info.command] = button;
        made.push_back(button);
    }
    return made;
}

ImageButton* MainActions::Button(MainCommand command) const {
    const auto found = buttons_.find(command);
    // Null for a command without a button, and for every command before MakeTopMenuButtons has
    // run.
    return found == buttons_.end() ? nullptr : found->second;
}

void MainActions::ListenOn(QWidget* tree) {
    for (const MainCommandInfo& info : MainCommandTable()) {
        // The tree-scope commands are Rename, Delete, Cut, Copy, Paste, CopyLoginId and
        // CopyPassword.
        if (info.keyScope == KeyScope::Tree)
            tree->addAction(Action(info.command));
    }
}

void MainActions::SetAvailable(MainCommand command, bool available) {
    // Stored inverted, so a command never set counts as available.
    unavailable_[command] = !available;
    Refresh(command);
}

bool MainActions::Available(MainCommand command) const {
    const auto found = unavailable_.find(command);
    return found == unavailable_.end() || !found->second;
}

void MainActions::FollowSelection(bool nodeSelected, bool somethingCopied) {
    nodeSelected_ = nodeSelected;
    somethingCopied_ = somethingCopied;
    // These nine are the commands whose Ready depends on the selection; the rest are untouched.
    for (MainCommand command :
         {MainCommand::Edit, MainCommand::Delete, MainCommand::Copy, MainCommand::Paste,
          MainCommand::OpenItem, MainCommand::Rename, MainCommand::CopyLoginId,
          MainCommand::CopyPassword, MainCommand::Cut})
        Refresh(command);
}

void MainActions::SessionEnded() {
    ended_ = true;
    // Ready is false for every command once ended_ is set, so every action is disabled; what is
    // shown stays shown.
    for (const auto& entry : actions_)
        Refresh(entry.first);
}

void MainActions::HoldBack(MainCommand command, const QString& reason) {
    heldBack_[command] = reason;
    QAction* action = Action(command);
    action->setToolTip(PlainToolTip(reason));
    action->setStatusTip(reason);
    for (QMenu* menu : {treePopup_, trayPopup_, categoryMenu_})
        menu->setToolTipsVisible(true);
    if (ImageButton* button = Button(command))
        button->setToolTip(PlainToolTip(action->text() + QStringLiteral(" — ") + reason));
    Refresh(command);
}

bool MainActions::Ready(MainCommand command) const {
    // Session end, unavailability and holding back override everything else; only then does the
    // selection count.
    if (ended_ || !Available(command) || HeldBack(command))
        return false;
    switch (command) {
        case MainCommand::Edit:
        case MainCommand::Delete:
        case MainCommand::Copy:
        case MainCommand::OpenItem:
        case MainCommand::Rename:
        case MainCommand::CopyLoginId:
        case MainCommand::CopyPassword:
        case MainCommand::Cut:
            return nodeSelected_;
        case MainCommand::Paste:
            // Paste needs both: with a node selected and nothing copied it stays disabled. Since
            // nodeSelected_ starts true and somethingCopied_ false, Paste is disabled until
            // FollowSelection reports a copy.
            return nodeSelected_ && somethingCopied_;
        default:
            return true;
    }
}

void MainActions::Refresh(MainCommand command) {
    QAction* action = Action(command);
    // An unavailable command is hidden, and Ready also disables it, so no key can reach it.
    action->setVisible(Available(command));
    // A disabled action ignores its trigger too, so a command that has
    // nothing to act on cannot be started by any way in.
    action->setEnabled(Ready(command));
}

}  // namespace fav
