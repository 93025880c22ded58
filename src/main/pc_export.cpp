#include "main/pc_export.h"

#include <QDateTime>
#include <QDir>

#include "app/form_controls.h"
#include "app/prompts.h"
#include "app/request_task.h"
#include "exchange/export_writers.h"
#include "exchange/favorites_export_tree.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/tree_snapshot.h"
#include "model/site_list.h"

namespace fav {
namespace {

constexpr const char* kDefaultFolderName = "즐겨찾기 내보내기";

QString ToQt(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// The same category as one bookmark HTML file, when the user wants it too.
Task<void> OfferBookmarkHtml(PcExportScope scope, std::vector<Bookmark> items, QString name) {
    Prompts& prompts = scope.prompts;
    auto asked = prompts.AskYesNo(scope.window, Ko("HTML 파일로도 저장하시겠습니까?"));
    if (!co_await asked)
        co_return;
    auto chosen = prompts.ChooseSaveFile(scope.window, Ko("북마크 HTML 파일로 저장"),
                                         QDir::home().filePath(name + QStringLiteral(".html")),
                                         Ko("북마크 HTML 파일 (*.html *.htm)"));
    const std::optional<QString> file = co_await chosen;
    if (!file)
        co_return;
    QString title = scope.favorites.ctlCategory1()->SelText();
    if (title.isEmpty())
        title = name;
    const ExportResult written =
        ExportBookmarkHtml(items, title.toStdString(), std::filesystem::path(file->toStdString()),
                           QDateTime::currentSecsSinceEpoch());
    if (!written.ok()) {
        prompts.ShowMessage(scope.window, QString::fromStdString(written.error),
                            MessageIcon::Error);
        co_return;
    }
    prompts.ShowMessage(scope.window, Ko("북마크 HTML 파일을 저장했습니다.\n%1").arg(*file),
                        MessageIcon::Information);
}

Task<void> PcExportJob(PcExportScope scope) {
    Prompts& prompts = scope.prompts;
    auto asked =
        prompts.AskYesNo(scope.window, Ko("현재 즐겨찾기를 PC의 즐겨찾기로 내보내시겠습니까?"));
    if (!co_await asked)
        co_return;
    const std::shared_ptr<SiteInfos> sites = SiteList();
    const std::vector<Bookmark> items =
        sites ? BookmarksFromFavorites(TreeSnapshot(*scope.favorites.tvList()), *sites)
              : std::vector<Bookmark>{};
    if (CountBookmarks(items).sites == 0) {
        prompts.ShowMessage(scope.window, Ko("내보낼 즐겨찾기 사이트가 존재하지 않습니다"),
                            MessageIcon::Exclamation);
        co_return;
    }
    auto naming =
        prompts.AskText(scope.window, Ko("내보낼 즐겨찾기 폴더 이름"), Ko(kDefaultFolderName));
    const std::optional<QString> typed = co_await naming;
    if (!typed || typed->trimmed().isEmpty())
        co_return;
    const std::string folderName = SafeFileName(typed->trimmed().toStdString());
    const std::filesystem::path target = scope.pcFavorites / folderName;
    bool overwrite = false;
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
    // One box at a time: the next question once this is read.
    auto told = prompts.Tell(scope.window,
                             Ko("사이트 %1개, 폴더 %2개를 PC의 즐겨찾기로 내보냈습니다.\n%3")
                                 .arg(written.sites)
                                 .arg(written.folders)
                                 .arg(ToQt(target)),
                             MessageIcon::Information);
    co_await told;
    Task<void> offering = OfferBookmarkHtml(scope, items, QString::fromStdString(folderName));
    co_await offering;
}

}  // namespace

void RunPcExport(const PcExportScope& scope) {
    Detach(PcExportJob(scope));
}

}  // namespace fav
