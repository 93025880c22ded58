#include "main/pc_import.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QTreeWidgetItem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "exchange/bookmark_sources.h"
#include "exchange/import_plan.h"
#include "exchange/import_run.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/import_failures_window.h"
#include "main/import_progress.h"
#include "main/import_source_chooser.h"
#include "main/shown_category.h"
#include "model/category_edit.h"
#include "model/node_keys.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/url_encode.h"

namespace fav {
namespace {

// The new category's name; the service's free-name search numbers it when
// the user has one of that name already.
constexpr const char* kImportedCategoryName = "PC 즐겨찾기";

// Clears the flag however the import ends.
class ImportingFlag final {
public:
    explicit ImportingFlag(frmMain& main) : main_(&main) { main.Importing = true; }
    ~ImportingFlag() {
        if (main_)
            main_->Importing = false;
    }
    ImportingFlag(const ImportingFlag&) = delete;
    ImportingFlag& operator=(const ImportingFlag&) = delete;

private:
    QPointer<frmMain> main_;
};

// Reads the source on a thread of its own while the progress window paints.
// Nothing when the user cancelled first; the reader then finishes unseen and
// its result is dropped.
std::optional<ImportedTree> ReadWhilePainting(const BookmarkSource& source,
                                              frmImportProgress& progress) {
    struct Shared {
        std::mutex mutex;
        QEventLoop* loop = nullptr;
        std::optional<ImportedTree> tree;
    };
    auto shared = std::make_shared<Shared>();
    QEventLoop loop;
    shared->loop = &loop;
    const QMetaObject::Connection cancel =
        QObject::connect(&progress, &frmImportProgress::Cancelled, &loop, &QEventLoop::quit);
    std::thread([shared, source] {
        ImportedTree tree;
        try {
            tree = ReadBookmarkSource(source);
        } catch (const std::exception&) {
            // The readers report their own failures; anything else (memory)
            // must still not leave the thread.
            tree.error = "즐겨찾기를 읽지 못했습니다";
        }
        const std::lock_guard lock(shared->mutex);
        shared->tree = std::move(tree);
        if (QEventLoop* waiting = shared->loop)
            QMetaObject::invokeMethod(
                waiting, [waiting] { waiting->quit(); }, Qt::QueuedConnection);
    }).detach();
    bool done = false;
    {
        const std::lock_guard lock(shared->mutex);
        done = shared->tree.has_value();
    }
    if (!done && !progress.CancelRequested())
        loop.exec();
    QObject::disconnect(cancel);
    const std::lock_guard lock(shared->mutex);
    shared->loop = nullptr;
    if (progress.CancelRequested())
        return std::nullopt;
    return std::move(shared->tree);
}

// What was left out before anything was sent.
struct LeftOut {
    int duplicates = 0;
    int unreadable = 0;
};

QStringList LeftOutLines(int skippedUrls, const LeftOut& leftOut) {
    QStringList lines;
    if (skippedUrls > 0)
        lines << Ko("웹 주소가 아니어서 건너뜀: %1개").arg(skippedUrls);
    if (leftOut.duplicates > 0)
        lines << Ko("이미 있는 주소여서 건너뜀: %1개").arg(leftOut.duplicates);
    if (leftOut.unreadable > 0)
        lines << Ko("읽을 수 없어 건너뜀: %1개").arg(leftOut.unreadable);
    return lines;
}

QString CountsMessage(const ImportCounts& counts, const LeftOut& leftOut, bool cancelled,
                      bool connectionLost) {
    QStringList lines;
    if (connectionLost)
        lines << Ko("서버와의 연결이 끊어져 가져오기를 중단했습니다.");
    else if (cancelled)
        lines << Ko("가져오기를 취소했습니다.");
    else
        lines << Ko("PC의 즐겨찾기를 가져왔습니다.");
    lines << Ko("폴더: %1개 가져옴, %2개 실패").arg(counts.foldersAdded).arg(counts.foldersFailed);
    lines << Ko("사이트: %1개 가져옴, %2개 실패").arg(counts.sitesAdded).arg(counts.sitesFailed);
    if (counts.foldersNotSent + counts.sitesNotSent > 0)
        lines << Ko("가져오지 않음: 폴더 %1개, 사이트 %2개")
                     .arg(counts.foldersNotSent)
                     .arg(counts.sitesNotSent);
    lines << LeftOutLines(counts.skippedUrls, leftOut);
    return lines.join('\n');
}

// The summary, then the list of what was left out, if anything was: the
// list stays open beside the main window for the user to copy or save.
void TellResult(frmMain& main, Prompts& prompts, const QString& summary, MessageIcon icon,
                std::vector<ImportFailure> failures) {
    if (failures.empty()) {
        prompts.ShowMessage(&main, summary, icon);
        return;
    }
    prompts.ShowMessage(&main, summary + Ko("\n\n가져오지 못한 항목의 목록을 보여 드립니다."),
                        icon);
    auto* list = new frmImportFailures(std::move(failures), summary, prompts, &main);
    list->show();
}

}  // namespace

void RunPcImport(frmMain& main) {
    if (main.Importing)
        return;  // one import at a time
    AppContext& context = main.Context();
    Prompts& prompts = *context.prompts;
    FavoritesPanel& panel = *main.Favorites();
    if (!prompts.AskYesNo(&main, Ko("현재 PC의 즐겨찾기를 가져오시겠습니까?")))
        return;
    // At ten categories the bookmarks can still go into a folder of one.
    const ImportTargetOffer offer{panel.ctlCategory1()->ItemCount() < kMaxCategories,
                                  ReadSelectedFolder(panel).label};
    if (!offer.newCategoryAllowed && offer.folderLabel.isEmpty()) {
        prompts.ShowMessage(&main, Ko("10개이상 카테고리를 추가할수 없습니다"),
                            MessageIcon::Exclamation);
        return;
    }

    // The session may end while a window of the import waits (an idle
    // logout closes the main window and deletes it): every wait is followed
    // by this check, and the import then stops without touching the window.
    const QPointer<frmMain> alive(&main);
    const auto sessionGone = [&alive] { return !alive || !alive->Importing; };

    QPointer<frmImportSource> chooser =
        new frmImportSource(FindBookmarkSources(context.pcSources), offer, prompts, &main);
    const bool accepted = chooser->exec() == QDialog::Accepted;
    if (!alive || !chooser)
        return;
    const std::optional<BookmarkSource> chosen = chooser->Chosen();
    const ImportInto into = chooser->Into();
    delete chooser.data();
    if (!accepted || !chosen)
        return;
    const BookmarkSource source = *chosen;

    // Into the shown category: its folders and addresses as shown now, so
    // folders of the same name are filled and addresses there are skipped.
    std::int32_t category = 0;
    ImportTarget target;
    if (into == ImportInto::SelectedFolder) {
        const ShownCategory shown = ReadShownCategory(panel);
        category = shown.category;
        target = TargetOf(shown, ReadSelectedFolder(panel).idx);
    }

    ImportingFlag importing(main);
    // Not a child of the main window, so it outlives a session that ends.
    auto progress = std::make_unique<frmImportProgress>(nullptr);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();

    // Read first, so an unreadable or empty source leaves no empty category.
    progress->SetStatus(Ko("PC의 즐겨찾기 목록 가져오는중..."));
    progress->SetBusy();
    const std::optional<ImportedTree> tree = ReadWhilePainting(source, *progress);
    if (!tree || sessionGone())
        return;  // cancelled while reading: nothing was sent
    if (!tree->ok()) {
        progress->hide();
        prompts.ShowMessage(&main, QString::fromStdString(tree->error), MessageIcon::Error);
        return;
    }
    ImportPlan plan = PrepareImport(tree->items, target);
    const LeftOut leftOut{plan.duplicates, static_cast<int>(tree->unreadable.size())};
    std::vector<ImportFailure> failures = tree->unreadable;
    failures.insert(failures.end(), plan.failures.begin(), plan.failures.end());
    if (plan.steps.empty()) {
        progress->hide();
        if (failures.empty()) {
            prompts.ShowMessage(&main, Ko("가져올 즐겨찾기가 없습니다"), MessageIcon::Information);
            return;
        }
        const QString summary = (QStringList{Ko("새로 가져올 즐겨찾기가 없습니다.")}
                                 << LeftOutLines(plan.skippedUrls, leftOut))
                                    .join('\n');
        TellResult(main, prompts, summary, MessageIcon::Information, std::move(failures));
        return;
    }

    if (into == ImportInto::NewCategory) {
        progress->SetStatus(Ko("카테고리 생성중..."));
        QCoreApplication::processEvents();
        if (progress->CancelRequested() || sessionGone())
            return;
        category = AddCategoryNamed(context.service, kImportedCategoryName);
        if (category < 1) {
            progress->hide();
            prompts.ShowMessage(&main, Ko("카테고리 추가 실패"), MessageIcon::Error);
            return;
        }
    }

    // The service as seen by this import: an empty or broken answer is a lost
    // connection (or the request the cancel gave up), not a refusal.
    bool transportFailed = false;
    const ServiceClient watched(context.service.BaseUrl(), [&](const std::string& url) {
        std::string answer = context.service.Get(url);
        transportFailed = answer.empty() || answer == kHttpError;
        return answer;
    });
    const ImportRequests requests{
        [&](std::int32_t parent, std::string& name) {
            if (sessionGone())
                return ImportAnswer{0, true};
            const std::int32_t index = AddFolderNamed(watched, category, parent, name);
            return ImportAnswer{index, index < 1 && transportFailed};
        },
        [&](std::int32_t parent, const ImportStep& site) {
            if (sessionGone())
                return ImportAnswer{0, true};
            const std::int32_t index =
                AddSite(watched, category, parent,
                        SiteCipherTexts{EncryptText(site.name), EncryptText(site.url), "", "", ""});
            return ImportAnswer{index, index < 1 && transportFailed};
        }};

    ImportRun run(std::move(plan));
    progress->SetStatus(Ko("즐겨찾기 데이타 저장중..."));
    progress->SetProgress(0, run.total(), run.counts());
    while (!progress->CancelRequested() && run.Step(requests)) {
        progress->SetProgress(run.done(), run.total(), run.counts());
        // Paints the window and takes a cancel between two requests.
        QCoreApplication::processEvents();
    }
    if (sessionGone())
        return;
    if (progress->CancelRequested())
        run.Cancel();
    progress->SetProgress(run.done(), run.total(), run.counts());

    // A cancel gives up the request under way: the service may have stored
    // it, so the shown tree (read back below) is what was stored.
    const bool cancelled = progress->CancelRequested() || run.cancelled();
    const bool connectionLost = run.connectionLost() && !cancelled;
    progress->SetStatus(Ko("즐겨찾기 데이타 정리중..."));
    QCoreApplication::processEvents();
    if (run.addedAnything() && !connectionLost) {
        try {
            // Its answer is not examined: the order is the service's own
            // business, and the reload below shows whatever it settled on.
            context.service.Call(Op::FavoriteSetSortno, {std::to_string(category)});
        } catch (const UrlEncodeError&) {
            // The user id was sent by every add above, so it encodes; should
            // it not, the sites are stored all the same.
        }
    }
    if (sessionGone())
        return;
    panel.LoadCategories(category);
    panel.LoadFavorites(panel.SelectedCategoryIdx());
    progress->hide();
    if (!alive)
        return;
    // The folder the bookmarks went into stays the one selected, opened.
    if (target.folder > 0 && panel.SelectedCategoryIdx() == category) {
        if (QTreeWidgetItem* folder =
                panel.tvList()->Node(QString::fromStdString(FolderKey(target.folder)))) {
            main.ItemClick(folder);
            panel.tvList()->scrollToItem(folder);
        }
    }

    failures.insert(failures.end(), run.failures().begin(), run.failures().end());
    TellResult(main, prompts, CountsMessage(run.counts(), leftOut, cancelled, connectionLost),
               connectionLost ? MessageIcon::Exclamation : MessageIcon::Information,
               std::move(failures));
}

}  // namespace fav
