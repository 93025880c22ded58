/*
 * Wires the main window's editing actions to the commands that carry them out, and keeps the
 * actions' enabled state current. The constructor builds a TreeCommands owned here and a
 * CategoryCommands parented to the window. It connects each MainCommand's triggered signal through
 * a small helper, then hooks the tree's and the tabs' own signals (popup, in-place rename, folder
 * toggles, drops) to those commands. FollowSelection runs again on every selection change, model
 * reset, row removal, copy and cut. Cut state lives in TreeCommands and copied data in the shared
 * TreeClipboard, and Paste prefers a pending cut over the clipboard.
 */
#include "main/main_window_editing.h"

#include <QAction>
#include <QMenu>

#include "app/app_context.h"
#include "app/text_box.h"
#include "main/category_commands.h"
#include "main/category_tabs.h"
#include "main/dead_links_window.h"
#include "main/duplicate_sites_window.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/login_copy.h"
#include "main/main_actions.h"
#include "main/pc_export.h"
#include "main/pc_import.h"
#include "main/site_editor_launch.h"
#include "main/tree_clipboard.h"
#include "main/tree_commands.h"
#include "model/clipboards.h"
#include "model/node_keys.h"

namespace fav {

MainWindowEditing::MainWindowEditing(MainWindowEditingHost host, MainActions& actions,
                                     TreeClipboard& clipboard)
    : host_(std::move(host)), actions_(actions), clipboard_(clipboard) {
    setObjectName(QStringLiteral("MainWindowEditing"));
    const MainWindowParts& parts = host_.parts;
    FavoritesPanel& panel = parts.panel;
    FavoritesTreeView* tree = panel.tvList();
    // The tree commands reach the site editor and the import flag through lambdas over host_, so
    // each call reads host_.importing as it is at that moment.
    tree_ = std::make_unique<TreeCommands>(TreeEditingHost{
        .window = parts.window,
        .context = parts.context,
        .panel = panel,
        .addItem = host_.addItem,
        .removeItem = parts.removeItem,
        .editSite = [this](FavoriteNode selected,
                           const QString& key) { OpenSiteEditor(host_.parts, selected, key); },
        .importing = [this] { return host_.importing; },
    });
    // A child of the window, where its right press and its menu live.
    categories_ = new CategoryCommands(
        CategoryEditingHost{parts.window, parts.context, panel, *actions.CategoryMenu()});

    // Each handler is connected with this object as its context, so all of them are disconnected
    // once this object is destroyed.
    const auto on = [this, &actions](MainCommand command, auto run) {
        connect(actions.Action(command), &QAction::triggered, this, std::move(run));
    };
    TreeCommands* commands = tree_.get();
    // The editor gets the current node, which may be null, and an empty key.
    on(MainCommand::AddSite,
       [this, tree] { OpenSiteEditor(host_.parts, tree->CurrentNode(), QString()); });
    on(MainCommand::AddFolder, [commands] { commands->AddFolder(); });
    on(MainCommand::Edit, [commands] { commands->Edit(); });
    on(MainCommand::Delete, [commands] { commands->Delete(); });
    // On a folder, Open flips its expansion, judged by the view's current index; on any other node
    // it acts as a double-click. With no current node it does nothing.
    on(MainCommand::OpenItem, [&panel, tree] {
        const FavoriteNode node = tree->CurrentNode();
        if (node == nullptr)
            return;
        if (IsFolderKey(FavoritesTreeView::KeyOf(node).toStdString()))
            tree->SetNodeExpanded(node, !tree->isExpanded(tree->currentIndex()));
        else
            panel.tvList_DblClick(node);
    });
    // Only folder and site keys start an in-place edit; any other node, and no node, is ignored.
    // The typed text comes back later through LabelEdited.
    on(MainCommand::Rename, [tree] {
        const FavoriteNode node = tree->CurrentNode();
        const std::string key = FavoritesTreeView::KeyOf(node).toStdString();
        if (node != nullptr && (IsFolderKey(key) || IsSiteKey(key)))
            tree->StartLabelEdit(node);
    });
    // Runs as a detached task: the handler returns at once and the copy finishes on its own.
    on(MainCommand::CopyLoginId, [this, tree] {
        Detach(CopySiteLogin(&host_.parts.window, host_.parts.context, tree->CurrentNode(),
                             LoginPart::Id));
    });
    on(MainCommand::CopyPassword, [this, tree] {
        Detach(CopySiteLogin(&host_.parts.window, host_.parts.context, tree->CurrentNode(),
                             LoginPart::Password));
    });
    // The import gets the address of host_.importing, the same flag the tree commands' lambda
    // reads.
    on(MainCommand::Import, [this] {
        RunPcImport(PcImportHost{&host_.parts.window, &host_.parts.context, &host_.parts.panel,
                                 &host_.importing, host_.itemClick});
    });
    on(MainCommand::Export, [this] {
        const MainWindowParts& window = host_.parts;
        RunPcExport({&window.window, *window.context.prompts, window.panel,
                     PcFavoritesFolder(window.context.pcSources), window.context.service});
    });
    // Dropping the cut first also means a later Paste takes the clipboard path instead of moving
    // the cut nodes.
    on(MainCommand::Copy, [this] {
        // A copy takes the place of a cut, as on any clipboard.
        tree_->ForgetCut();
        clipboard_.Copy();
        // Paste may only now have become possible, so the actions are refreshed at once.
        FollowSelection();
    });
    on(MainCommand::Cut, [this] {
        tree_->Cut();
        FollowSelection();
    });
    // A pending cut is moved; without one, the clipboard's copy is pasted.
    on(MainCommand::Paste, [this] {
        if (tree_->HasCut())
            tree_->PasteCut();
        else
            clipboard_.Paste();
    });
    on(MainCommand::AddCategory, [this] { categories_->mnuAddCategory_Click(); });
    on(MainCommand::RenameCategory, [this] { categories_->mnuRenameCategory_Click(); });
    on(MainCommand::RemoveCategory, [this] { categories_->mnuRemoveCategory_Click(); });
    on(MainCommand::FindDuplicates, [this] { ShowDuplicateSites(host_.parts); });
    on(MainCommand::Find, [this] {
        // The box is looked up by object name; if the window has none, Find does nothing.
        if (auto* search = host_.parts.window.findChild<TextBox*>(QStringLiteral("txtSearch"))) {
            search->setFocus(Qt::ShortcutFocusReason);
            search->selectAll();
        }
    });
    // F5 reads the tabs too: another PC may have renamed or removed one.
    on(MainCommand::Reload, [&panel] { Detach(panel.Refresh()); });
    // +1 picks the next tab and -1 the previous one.
    on(MainCommand::NextCategory, [&panel] { panel.ctlCategory1()->ChooseNeighbour(1); });
    on(MainCommand::PreviousCategory, [&panel] { panel.ctlCategory1()->ChooseNeighbour(-1); });
    on(MainCommand::FindDeadLinks, [this] { ShowDeadLinkCheck(host_.parts); });

    actions.ListenOn(tree);
    connect(panel.ctlCategory1(), &CategoryTabs::MouseDown, categories_,
            &CategoryCommands::ctlCategory1_MouseDown);
    connect(tree, &FavoritesTreeView::PopupRequested, this,
            [&actions](const QPoint& at) { actions.TreePopup()->popup(at); });
    connect(tree, &FavoritesTreeView::LabelEdited, this,
            [commands](const QString& key, const QString& typed) {
                commands->AfterLabelEdit(key, typed);
            });
    connect(
        tree, &FavoritesTreeView::FolderToggled, this,
        [commands](FavoriteNode item, bool expanded) { commands->FolderToggled(item, expanded); });
    // After the drag has ended: the request and the reload never run inside
    // the drag's own event handling.
    connect(
        tree, &FavoritesTreeView::NodeDropped, this,
        [commands](const QString& dragKey, std::int32_t category, const QString& targetKey) {
            commands->Dropped(dragKey, category, targetKey);
        },
        Qt::QueuedConnection);
    // The tabs accept dragged nodes, and their drops are queued for the same reason as the tree's.
    panel.ctlCategory1()->SetTakesNodes(true);
    connect(
        panel.ctlCategory1(), &CategoryTabs::NodeDroppedOnTab, this,
        [commands](const QString& dragKey, std::int32_t category, const QString& tabKey) {
            commands->DroppedOnCategory(dragKey, category, tabKey);
        },
        Qt::QueuedConnection);

    // A reload empties the tree without telling the selection.
    connect(tree, &FavoritesTreeView::CurrentNodeChanged, this,
            &MainWindowEditing::FollowSelection);
    connect(tree->model(), &QAbstractItemModel::modelReset, this,
            &MainWindowEditing::FollowSelection);
    connect(tree->model(), &QAbstractItemModel::rowsRemoved, this,
            &MainWindowEditing::FollowSelection);
    // The first call sets the actions' state before any signal has fired.
    FollowSelection();
}

MainWindowEditing::~MainWindowEditing() = default;

// Two facts drive the actions: whether a current node exists, and whether anything can be pasted,
// meaning a non-empty clipboard or a pending cut. Null clipboard contents count as empty.
void MainWindowEditing::FollowSelection() {
    const Clipboards* copied = clipboard_.Contents();
    actions_.FollowSelection(host_.parts.panel.tvList()->CurrentNode() != nullptr,
                             (copied != nullptr && copied->Count() > 0) || tree_->HasCut());
}

}  // namespace fav
