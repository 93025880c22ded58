/*
 * Carries out the main tree's editing commands: add folder, edit, delete, rename, folder open and
 * close, drops on the tree or on a category tab, and cut-and-paste moves. Each command starts a
 * coroutine job with Detach, so the caller returns at once. A job reads what it needs from the
 * panel and tree, asks the service through Send, SendChange or SendChangeOn, and changes the tree
 * only once the service agrees. Change requests carry the item's base revision from the panel's
 * Revisions, and an accepted change's new revision is noted back there. Refusals go first to
 * TellIfStale; any refusal it does not claim gets a failure message.
 */
#include "main/tree_commands.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/failure_message.h"
#include "app/prompts.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/stale_tell.h"
#include "model/clipboard_paste.h"
#include "model/drop_rule.h"
#include "model/node_keys.h"
#include "model/sibling_names.h"
#include "model/site_list.h"
#include "model/tree_edit_rules.h"
#include "service/cipher.h"
#include "service/code_page.h"
#include "service/request_wrappers.h"

namespace fav {
namespace {

QString Ko(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Request values are strings, so numbers go as decimal text.
std::string Num(std::int32_t value) {
    return std::to_string(value);
}

// The name a new folder is requested under. AddFolderTold takes it by reference, and the name it
// holds afterwards is the one the node shows.
constexpr const char* kNewFolderName = "새 폴더";

}  // namespace

TreeCommands::TreeCommands(TreeEditingHost host) : host_(std::move(host)) {}

FavoriteNode TreeCommands::Selected() const {
    return host_.panel.tvList()->CurrentNode();
}

// Runs one plain request with the values in the order the op expects. It yields the raw answer
// text, which callers compare with kAnswerOk.
RequestAwaiter<std::string> TreeCommands::Send(Op op, std::vector<std::string> values) const {
    return AskService(&host_.window, host_.context.service,
                      [op, values = std::move(values)](const ServiceClient& service) {
                          try {
                              return service.Call(op, values);
                          } catch (const std::exception&) {
                              // A user id that cannot be encoded: no request
                              // left, which every caller treats as a refusal.
                              return std::string();
                          }
                      });
}

// Looks up the base revision of `key` in the panel's Revisions, passing the site list for site
// keys. The service can then refuse the change when the item was changed first.
RequestAwaiter<ChangeAnswer> TreeCommands::SendChange(Op op, std::vector<std::string> values,
                                                      const QString& key) const {
    return SendChangeOn(op, std::move(values),
                        host_.panel.Revisions().ItemBase(key.toStdString(), SiteList().get()));
}

// Takes the base as given. A cut paste uses this to send the base recorded at cut time rather than
// the current one.
RequestAwaiter<ChangeAnswer> TreeCommands::SendChangeOn(Op op, std::vector<std::string> values,
                                                        std::optional<std::int64_t> base) const {
    return AskService(&host_.window, host_.context.service,
                      [op, values = std::move(values), base](const ServiceClient& service) {
                          try {
                              return service.CallChange(op, values, base);
                          } catch (const std::exception&) {
                              // As Send: no request left, a refusal.
                              return ChangeAnswer{};
                          }
                      });
}

// Only an answer that carries a revision is noted, and it is recorded against the category shown
// now.
void TreeCommands::NoteChange(const QString& key, const ChangeAnswer& answer) const {
    if (answer.revision)
        host_.panel.Revisions().NoteOwnChange(host_.panel.tvList()->ShownCategory(),
                                              key.toStdString(), *answer.revision,
                                              SiteList().get());
}

void TreeCommands::AddFolder() {
    Detach(AddFolderJob());
}

Task<void> TreeCommands::AddFolderJob() {
    FavoritesPanel& panel = host_.panel;
    // The parent and category are read before the request, so the folder goes where the selection
    // and tab were when the command was given.
    const std::int32_t parent = NewFolderParent(FavoritesTreeView::KeyOf(Selected()).toStdString());
    const std::int32_t category = panel.SelectedCategoryIdx();
    auto adding = AskService(&host_.window, host_.context.service,
                             [category, parent](const ServiceClient& service) {
                                 std::string name = kNewFolderName;
                                 AddedItem added = AddFolderTold(service, category, parent, name);
                                 return std::pair(std::move(added), std::move(name));
                             });
    const auto [added, name] = co_await adding;
    // An index of 0 is a refusal, and added.refusal carries its text for TellIfStale.
    if (added.idx == 0) {
        // Added into a folder another PC removed: told so, the tree read again.
        if (!TellIfStale(panel, host_.context.prompts, &host_.window, added.refusal))
            TellFailure(host_.context, &host_.window, Ko("폴더 추가 실패"));
        co_return;
    }
    // Noted before the node is placed: the place and the rename the user
    // types next are based on this folder as the service stored it.
    const QString key = QString::fromStdString(FolderKey(added.idx));
    if (added.revision)
        panel.Revisions().NoteOwnChange(category, key.toStdString(), *added.revision,
                                        SiteList().get());
    // The node goes into the category captured at the start and shows the open folder image.
    host_.addItem(category, parent, added.idx, QString::fromStdString(name), true, false,
                  static_cast<int>(NodeImage::OpenFolder));
}

void TreeCommands::Edit() {
    FavoriteNode item = Selected();
    const QString key = FavoritesTreeView::KeyOf(item);
    // EditActionFor decides from the key alone, so the node itself is only used to start the label
    // edit or the site editor.
    switch (EditActionFor(key.toStdString())) {
        case EditAction::Nothing:
            break;
        case EditAction::LabelEdit:
            host_.panel.tvList()->StartLabelEdit(item);
            break;
        case EditAction::SiteEditor:
            host_.editSite(item, key);
            break;
        case EditAction::RefuseRoot:
            host_.context.prompts->ShowMessage(&host_.window, Ko("루트 폴더는 수정할 수 없습니다"),
                                               MessageIcon::Exclamation);
            break;
    }
}

void TreeCommands::Delete() {
    Detach(DeleteJob());
}

Task<void> TreeCommands::DeleteJob() {
    const QString key = FavoritesTreeView::KeyOf(Selected());
    // DeleteTargetFor turns the key into a kind and an index. Only the folder and site kinds reach
    // the request, and only after the user answers yes.
    const DeleteTarget target = DeleteTargetFor(key.toStdString());
    Prompts& prompts = *host_.context.prompts;
    // Read before the question, so the request names the category shown when Delete was given.
    const std::int32_t category = host_.panel.SelectedCategoryIdx();
    switch (target.kind) {
        case DeleteKind::Nothing:
            co_return;
        case DeleteKind::RefuseRoot:
            prompts.ShowMessage(&host_.window, Ko("루트 폴더는 삭제 불가능 합니다"),
                                MessageIcon::Exclamation);
            co_return;
        case DeleteKind::Folder: {
            auto asked = prompts.AskYesNo(&host_.window,
                                          Ko("선택한 폴더를 삭제하시겠습니까?\n(선택한 폴더의 하위 "
                                             "사이트와 폴더들도 모두 같이 삭제됩니다)"));
            if (!co_await asked)
                co_return;
            break;
        }
        case DeleteKind::Site: {
            auto asked = prompts.AskYesNo(&host_.window, Ko("선택한 사이트를 삭제하시겠습니까?"));
            if (!co_await asked)
                co_return;
            break;
        }
    }
    // Sent with the item's base revision, so an item another PC changed or removed meanwhile comes
    // back as a stale refusal.
    auto removing = SendChange(Op::FavoriteRemove, {Num(category), Num(target.idx)}, key);
    const ChangeAnswer removed = co_await removing;
    if (removed.text != kAnswerOk) {
        if (!TellIfStale(host_.panel, host_.context.prompts, &host_.window, removed.text))
            TellFailure(host_.context, &host_.window, Ko("사이트 삭제 실패"));
        co_return;
    }
    NoteChange(QString(), removed);
    // The node leaves the tree only after the service answers OK.
    host_.removeItem(key);
}

void TreeCommands::AfterLabelEdit(const QString& key, const QString& typed) {
    Detach(RenameJob(key, typed));
}

Task<void> TreeCommands::RenameJob(QString key, QString typed) {
    FavoritesTreeView& tree = *host_.panel.tvList();
    FavoriteNode node = tree.Node(key);
    if (node == nullptr)
        co_return;
    // The node is selected as a click would select it, before any of the checks that can end the
    // job.
    host_.panel.ItemClick(node);
    // When DecideRename gives nothing, no request goes out. A blank typed name is one such case,
    // and it is told to the user below, except on the root.
    const std::optional<RenameRequest> rename =
        DecideRename(key.toStdString(), node->text(0).toStdString(), typed.toStdString());
    if (!rename) {
        // An emptied name keeps the old one; the user hears why.
        if (TrimBlanks(typed.toStdString()).empty() && key.toStdString() != kRootKey)
            host_.context.prompts->ShowMessage(
                &host_.window, Ko("이름을 입력해 주세요. 이전 이름을 그대로 둡니다."),
                MessageIcon::Information);
        co_return;
    }
    // The one rule for names: a folder's name is its own among the folders
    // beside it.
    if (IsFolderKey(key.toStdString())) {
        std::vector<std::string> siblings;
        FavoriteNode parent = node->parent();
        const int count = parent->childCount();  // 0 for the root, which has no parent
        for (int i = 0; i < count; ++i) {
            FavoriteNode sibling = parent->child(i);
            if (sibling != node && IsFolderKey(FavoritesTreeView::KeyOf(sibling).toStdString()))
                siblings.push_back(sibling->text(0).toStdString());
        }
        // Only the folders beside it are compared, so a site may share a folder's name.
        if (NameTakenBySibling(rename->name, siblings)) {
            host_.context.prompts->ShowMessage(
                &host_.window,
                QString::fromStdString(TakenNameMessage(SiblingKind::Folder, rename->name)),
                MessageIcon::Exclamation);
            co_return;
        }
    }
    std::string cipherName;
    try {
        // The name travels enciphered, while the tree label and the site record keep the plain
        // name.
        cipherName = EncryptText(rename->name);
    } catch (const std::exception&) {
        co_return;  // the name could not be enciphered: the old label stays
    }
    auto renaming = SendChange(Op::FavoriteRename, {Num(rename->idx), cipherName}, key);
    // A refused rename keeps the old label, and says so: as another PC's
    // doing when it is, the tree then read again.
    const ChangeAnswer renamed = co_await renaming;
    if (renamed.text != kAnswerOk) {
        if (!TellIfStale(host_.panel, host_.context.prompts, &host_.window, renamed.text))
            TellFailure(host_.context, &host_.window, Ko("이름 변경 실패"));
        co_return;
    }
    NoteChange(key, renamed);
    // The label, and for a site its record in the site list, change only after the OK answer.
    tree.RenameNode(key, QString::fromStdString(rename->name));
    RenameSiteRecord(SiteList().get(), key.toStdString(), rename->name);
}

void TreeCommands::FolderToggled(FavoriteNode item, bool expanded) {
    const QString key = FavoritesTreeView::KeyOf(item);
    // Keys that are not folder keys are ignored.
    if (!IsFolderKey(key.toStdString()))
        return;
    // The picture follows what the screen shows, whatever the service says.
    host_.panel.tvList()->SetImage(item,
                                   expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder);
    Detach(ToggleJob(key, expanded));
}

Task<void> TreeCommands::ToggleJob(QString key, bool expanded) {
    // FolderToReport gets the key and whether an import is under way, and decides whether the new
    // state goes to the service at all. No value means nothing is sent.
    const std::optional<std::int32_t> folder = FolderToReport(key.toStdString(), host_.importing());
    if (!folder)
        co_return;
    auto telling = Send(expanded ? Op::SetFolderOpen : Op::SetFolderClose, {Num(*folder)});
    const std::string told = co_await telling;
    if (told == kAnswerOk)
        co_return;
    // Only a failure is told, and the picture stays as the screen shows it.
    TellFailure(host_.context, &host_.window,
                expanded ? Ko("폴더 열기 실패") : Ko("폴더 닫기 실패"));
}

void TreeCommands::Dropped(const QString& dragKey, std::int32_t dragCategory,
                           const QString& targetKey) {
    Detach(DropJob(dragKey, dragCategory, targetKey));
}

Task<void> TreeCommands::DropJob(QString dragKey, std::int32_t dragCategory, QString targetKey) {
    FavoritesPanel& panel = host_.panel;
    FavoritesTreeView& tree = *panel.tvList();
    // Nothing is done when the dragged node is no longer in the tree.
    if (tree.Node(dragKey) == nullptr)
        co_return;
    // The target's ancestor keys go to PlanDrop with the keys, and it yields the index and
    // position to send, or nothing when the drop is not allowed.
    const std::optional<MoveRequest> move =
        PlanDrop(dragKey.toStdString(), targetKey.toStdString(),
                 FavoritesTreeView::AncestorKeys(tree.Node(targetKey)), SiteList().get());
    bool moved = false;
    if (move) {
        auto moving = SendChange(Op::FavoriteMove,
                                 {Num(dragCategory), Num(move->idx), Num(move->pos)}, dragKey);
        const ChangeAnswer answer = co_await moving;
        moved = answer.text == kAnswerOk;
        // Refused as another PC's doing (the folder dropped on is gone): the
        // user hears so and sees the tree as it now is.
        if (!moved && TellIfStale(panel, host_.context.prompts, &host_.window, answer.text))
            co_return;
    }
    // The service decides the final order, so the whole category comes back.
    if (moved) {
        // Awaited, so the reloaded tree holds the dragged node in its new place before it is
        // selected.
        Task<bool> reload = panel.LoadFavorites(dragCategory);
        co_await reload;
    }
    // A refused or failed drop ends silently, the dragged node selected again
    // in place of the target the drag had marked.
    host_.panel.ItemClick(tree.Node(dragKey));
}

void TreeCommands::DroppedOnCategory(const QString& dragKey, std::int32_t dragCategory,
                                     const QString& tabKey) {
    Detach(CategoryDropJob(dragKey, dragCategory, tabKey));
}

Task<void> TreeCommands::CategoryDropJob(QString dragKey, std::int32_t dragCategory,
                                         QString tabKey) {
    FavoritesPanel& panel = host_.panel;
    FavoritesTreeView& tree = *panel.tvList();
    const std::string key = dragKey.toStdString();
    const std::int32_t to = SelectedCategoryIdx(tabKey.toStdString());
    // Only folder and site keys give an index. The root and every other key give 0, which the
    // check below turns away.
    const std::int32_t idx = IsFolderKey(key) || IsSiteKey(key) ? IndexFromKey(key) : 0;
    // Nothing is sent unless both indices are at least 1, the category is a different one, and the
    // tree still shows the category the drag began in.
    if (tree.Node(dragKey) == nullptr || idx < 1 || to < 1 || to == dragCategory ||
        tree.ShownCategory() != dragCategory)
        co_return;
    // One request: the service moves the item with everything below it, so
    // nothing is ever half in one category and half in the other.
    auto moving =
        SendChange(Op::FavoriteMoveTo, {Num(dragCategory), Num(idx), Num(to), "0"}, dragKey);
    const ChangeAnswer answer = co_await moving;
    if (answer.text != kAnswerOk) {
        TellMoveRefused(answer.text, Ko("다른 카테고리로 옮기기 실패"));
        co_return;
    }
    // The item has left the shown category: the tree as the service has it.
    if (tree.ShownCategory() == dragCategory) {
        Task<bool> reload = panel.LoadFavorites(dragCategory);
        co_await reload;
    }
}

// The order matters. A stale refusal is told first and reloads the tree, then the answer for a
// missing script, and only then the general failure.
void TreeCommands::TellMoveRefused(const std::string& answer, const QString& failure) {
    if (TellIfStale(host_.panel, host_.context.prompts, &host_.window, answer))
        return;
    // A service without the script says so with the protocol's 404.
    if (answer == kAnswerUnknownScript)
        host_.context.prompts->ShowMessage(
            &host_.window,
            Ko("이 서비스는 다른 카테고리로 옮기기를 지원하지 않습니다. 복사해서 붙여넣은 뒤 "
               "원래 항목을 지우세요."),
            MessageIcon::Exclamation);
    else
        TellFailure(host_.context, &host_.window, failure);
}

void TreeCommands::Cut() {
    const QString key = FavoritesTreeView::KeyOf(Selected());
    if (!IsFolderKey(key.toStdString()) && !IsSiteKey(key.toStdString()))
        return;  // the root stays where it is
    // Records only the key, the category shown and the base revision at this moment. The tree
    // stays as it is until PasteCut.
    cut_ = CutItem{key, host_.panel.tvList()->ShownCategory(),
                   host_.panel.Revisions().ItemBase(key.toStdString(), SiteList().get())};
}

void TreeCommands::PasteCut() {
    Detach(PasteCutJob());
}

Task<void> TreeCommands::PasteCutJob() {
    if (!cut_)
        co_return;
    const CutItem cut = *cut_;
    FavoritesPanel& panel = host_.panel;
    FavoritesTreeView& tree = *panel.tvList();
    const FavoriteNode selected = Selected();
    if (selected == nullptr)
        co_return;
    // The target key comes from the selected node and its parent, in the same way a copy's paste
    // finds it.
    const std::string target =
        PasteTargetKey(FavoritesTreeView::KeyOf(selected).toStdString(),
                       FavoritesTreeView::KeyOf(selected->parent()).toStdString());
    const std::int32_t shown = tree.ShownCategory();
    // pos is the target folder's index, or 0 when the target is not a folder key.
    const std::int32_t pos = IsFolderKey(target) ? IndexFromKey(target) : 0;
    const std::int32_t idx = IndexFromKey(cut.key.toStdString());
    // An empty target, a key with no index, or no category shown ends the job silently, and the
    // cut is kept.
    if (target.empty() || idx < 1 || shown < 1)
        co_return;
    ChangeAnswer answer;
    // Within one category this is a plain move. Across categories it is a move-to that names both
    // categories.
    if (cut.category == shown) {
        // A folder never goes into itself or below itself, as a drop.
        const FavoriteNode into = tree.Node(QString::fromStdString(target));
        const std::vector<std::string> above = FavoritesTreeView::AncestorKeys(into);
        if (target == cut.key.toStdString() ||
            std::find(above.begin(), above.end(), cut.key.toStdString()) != above.end()) {
            host_.context.prompts->ShowMessage(&host_.window,
                                               Ko("폴더를 그 폴더 안으로 옮길 수는 없습니다."),
                                               MessageIcon::Exclamation);
            co_return;
        }
        // Both branches send the base recorded at cut time, so a change to the item since the cut
        // makes the service refuse it.
        auto moving = SendChangeOn(Op::FavoriteMove, {Num(shown), Num(idx), Num(pos)}, cut.base);
        answer = co_await moving;
    } else {
        auto moving = SendChangeOn(Op::FavoriteMoveTo,
                                   {Num(cut.category), Num(idx), Num(shown), Num(pos)}, cut.base);
        answer = co_await moving;
    }
    if (answer.text != kAnswerOk) {
        TellMoveRefused(answer.text, cut.category == shown ? Ko("위치 이동 실패")
                                                           : Ko("다른 카테고리로 옮기기 실패"));
        co_return;
    }
    // Cleared only on success, so a refused paste can be tried again at another target.
    cut_.reset();
    // The service decides the final order: the category comes back whole,
    // and the moved item is selected in its new place.
    if (tree.ShownCategory() == shown) {
        Task<bool> reload = panel.LoadFavorites(shown);
        co_await reload;
    }
    panel.ItemClick(tree.Node(cut.key));
}

}  // namespace fav
