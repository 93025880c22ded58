/*
 * Exports chosen categories of favourites to the PC, either as a folder of URL files under the PC
 * favourites folder or as one bookmark HTML file. PcExportJob runs as a detached coroutine. It
 * shows the choice dialog, reads each chosen category through ReadChosen, merges them with
 * Combined and refuses an export with no sites. It then hands off to WriteUrlFolder or
 * WriteBookmarkHtml. The job stops at a cancelled dialog or prompt, an unreadable category, or a
 * failed write, which is shown as an error.
 */
#include "main/pc_export.h"

#include <QDateTime>
#include <QDir>

#include "app/form_controls.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/request_task.h"
#include "app/window_helpers.h"
#include "exchange/export_writers.h"
#include "exchange/favorites_export_tree.h"
#include "main/category_tabs.h"
#include "main/export_chooser.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/tree_snapshot.h"
#include "model/loaders.h"
#include "model/node_keys.h"
#include "model/offline_lists.h"
#include "model/site_list.h"
#include "service/session_state.h"

namespace fav {
namespace {

constexpr const char* kDefaultFolderName = "즐겨찾기 내보내기";

QString ToQt(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Every category as the tabs show it.
std::vector<ExportCategory> TabCategories(const FavoritesPanel& favorites) {
    std::vector<ExportCategory> categories;
    const CategoryTabs& tabs = *favorites.ctlCategory1();
    const QStringList names = tabs.Names();
    // Tab names and keys are paired by position, up to the shorter of the two lists. A key that
    // gives no index above zero is skipped.
    for (int i = 0; i < tabs.ItemCount() && i < names.size(); ++i) {
        const std::int32_t idx = SelectedCategoryIdx(tabs.KeyAt(i).toStdString());
        if (idx > 0)
            categories.push_back({idx, names[i]});
    }
    return categories;
}

// The chosen categories' trees: the shown one as the tree has it now, the
// others from the local copy in the read-only view, else from the service.
// Nothing when one of them could not be read: an export that silently left
// a category out would look complete.
Task<std::optional<std::vector<std::vector<Bookmark>>>> ReadChosen(
    PcExportScope scope, std::vector<ExportCategory> chosen) {
    std::vector<std::vector<Bookmark>> trees;
    // The shown category is taken from the tree as it is now, so it needs no request.
    const std::int32_t shown = scope.favorites.tvList()->ShownCategory();
    for (const ExportCategory& category : chosen) {
        if (category.idx == shown) {
            const std::shared_ptr<SiteInfos> sites = SiteList();
            // Without a loaded site list, the shown category adds an empty list instead of
            // stopping the export.
            trees.push_back(
                sites ? BookmarksFromFavorites(TreeSnapshot(*scope.favorites.tvList()), *sites)
                      : std::vector<Bookmark>{});
            continue;
        }
        std::optional<FavoriteList> list;
        if (const OfflineLists* copy = scope.favorites.OfflineCopy()) {
            list = OfflineFavorites(*copy, category.idx);
        } else {
            auto reading =
                AskService(scope.window, scope.service,
                           [idx = category.idx,
                            key = Session().SessionCipherKey](const ServiceClient& client) {
                               return ReadFavorites(client, idx, /*foldersOnly=*/false, key);
                           });
            list = co_await reading;
        }
        // A list that did not arrive, or that lacks its frame or its sites, stops the whole export
        // after one message naming the category.
        if (!list || !list->framed || !list->sites) {
            scope.prompts.ShowMessage(
                scope.window,
                Ko("'%1' 카테고리를 불러오지 못해 내보내지 않았습니다.").arg(category.name),
                MessageIcon::Error);
            co_return std::nullopt;
        }
        trees.push_back(BookmarksFromFavorites(list->tree, *list->sites));
    }
    co_return trees;
}

// One category as its own items; several each as a folder of its name.
std::vector<Bookmark> Combined(const std::vector<ExportCategory>& chosen,
                               std::vector<std::vector<Bookmark>> trees) {
    // A single category gives its items at the top level. Two categories A and B give two folders
    // named A and B holding their trees. chosen and trees line up by index, as ReadChosen adds one
    // tree per chosen category.
    if (trees.size() == 1)
        return std::move(trees.front());
    std::vector<Bookmark> items;
    for (std::size_t i = 0; i < trees.size(); ++i)
        items.push_back(Bookmark::Folder(chosen[i].name.toStdString(), std::move(trees[i])));
    return items;
}

Task<void> WriteUrlFolder(PcExportScope scope, std::vector<Bookmark> items) {
    Prompts& prompts = scope.prompts;
    auto naming =
        prompts.AskText(scope.window, Ko("내보낼 즐겨찾기 폴더 이름"), Ko(kDefaultFolderName));
    const std::optional<QString> typed = co_await naming;
    // Cancelling, or a name that is blank once trimmed, ends the export quietly.
    if (!typed || typed->trimmed().isEmpty())
        co_return;
    // The trimmed name is made fit for a file name before it is joined to the PC favourites
    // folder.
    const std::string folderName = SafeFileName(typed->trimmed().toStdString());
    const std::filesystem::path target = scope.pcFavorites / folderName;
    bool overwrite = false;
    // An existing folder is only written over after a yes; a no ends the job.
    if (ExportFolderExists(target)) {
        auto replacing = prompts.AskYesNo(scope.window, Ko("이미 같은 이름의 폴더가 있습니다.\n%1\n"
                                                           "같은 이름의 파일을 덮어쓰시겠습니까?")
                                                            .arg(ToQt(target)));
        if (!co_await replacing)
            co_return;
        overwrite = true;
    }
    const ExportResult written = ExportUrlFolder(items, target, overwrite);
    if (!written.ok()) {
        prompts.ShowMessage(scope.window, QString::fromStdString(written.error),
                            MessageIcon::Error);
        co_return;
    }
    prompts.ShowMessage(scope.window,
                        Ko("사이트 %1개, 폴더 %2개를 PC의 즐겨찾기로 내보냈습니다.\n%3")
                            .arg(written.sites)
                            .arg(written.folders)
                            .arg(ToQt(target)),
                        MessageIcon::Information);
}

Task<void> WriteBookmarkHtml(PcExportScope scope, std::vector<Bookmark> items, QString title) {
    Prompts& prompts = scope.prompts;
    // The proposed file is in the home directory, named after the title.
    const QString proposed = QString::fromStdString(SafeFileName(title.toStdString()));
    auto chosen = prompts.ChooseSaveFile(scope.window, Ko("북마크 HTML 파일로 저장"),
                                         QDir::home().filePath(proposed + QStringLiteral(".html")),
                                         Ko("북마크 HTML 파일 (*.html *.htm)"));
    const std::optional<QString> file = co_await chosen;
    if (!file)
        co_return;
    const ExportResult written =
        ExportBookmarkHtml(items, title.toStdString(), std::filesystem::path(file->toStdString()),
                           QDateTime::currentSecsSinceEpoch());
    if (!written.ok()) {
        prompts.ShowMessage(scope.window, QString::fromStdString(written.error),
                            MessageIcon::Error);
        co_return;
    }
    // The counts here are taken from the items themselves, not from the writer's result.
    const BookmarkCounts counts = CountBookmarks(items);
    prompts.ShowMessage(scope.window,
                        Ko("사이트 %1개, 폴더 %2개를 북마크 HTML 파일로 저장했습니다.\n%3")
                            .arg(counts.sites)
                            .arg(counts.folders)
                            .arg(*file),
                        MessageIcon::Information);
}

Task<void> PcExportJob(PcExportScope scope) {
    Prompts& prompts = scope.prompts;
    // The form and the categories first, in one window; the dialog goes
    // with the window if the session ends under it.
    const OwnedDialog<frmExportChoice> choice(TabCategories(scope.favorites),
                                              scope.favorites.SelectedCategoryIdx(), prompts,
                                              scope.window);
    auto choosing = ShowDialog(*choice, scope.window);
    // The dialog may already be gone when this resumes, so its pointer is checked before Form and
    // Chosen are read.
    if (co_await choosing != QDialog::Accepted || choice.get() == nullptr)
        co_return;
    const ExportForm form = choice->Form();
    const std::vector<ExportCategory> chosen = choice->Chosen();
    // If no category was chosen, the job ends without a message.
    if (chosen.empty())
        co_return;
    Task<std::optional<std::vector<std::vector<Bookmark>>>> reading = ReadChosen(scope, chosen);
    std::optional<std::vector<std::vector<Bookmark>>> trees = co_await reading;
    if (!trees)
        co_return;
    std::vector<Bookmark> items = Combined(chosen, std::move(*trees));
    // Folders alone are not exported: with zero sites the user is told and nothing is written.
    if (CountBookmarks(items).sites == 0) {
        prompts.ShowMessage(scope.window, Ko("내보낼 즐겨찾기 사이트가 존재하지 않습니다"),
                            MessageIcon::Exclamation);
        co_return;
    }
    if (form == ExportForm::UrlFolder) {
        Task<void> writing = WriteUrlFolder(scope, std::move(items));
        co_await writing;
    } else {
        // The HTML title is the single category's name, otherwise a general title.
        const QString title = chosen.size() == 1 ? chosen.front().name : Ko("즐겨찾기");
        Task<void> writing = WriteBookmarkHtml(scope, std::move(items), title);
        co_await writing;
    }
}

}  // namespace

// Returns at once; the job carries on as a detached task.
void RunPcExport(const PcExportScope& scope) {
    Detach(PcExportJob(scope));
}

}  // namespace fav
