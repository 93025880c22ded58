#include "main/pc_import.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "app/request_task.h"
#include "app/window_helpers.h"
#include "exchange/bookmark_sources.h"
#include "exchange/import_plan.h"
#include "exchange/import_requests.h"
#include "exchange/import_run.h"
#include "exchange/import_survivors.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/import_failures_window.h"
#include "main/import_progress.h"
#include "main/import_source_chooser.h"
#include "main/shown_category.h"
#include "model/category_edit.h"
#include "model/loaders.h"
#include "model/node_keys.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"
#include "service/url_encode.h"

namespace fav {
namespace {

// The new category's name; the service's free-name search numbers it when
// the user has one of that name already.
constexpr const char* kImportedCategoryName = "PC 즐겨찾기";

// Clears the window's flag however the import ends, unless the window went.
class ImportingFlag final {
public:
    explicit ImportingFlag(const PcImportHost& host) : window_(host.window), flag_(host.importing) {
        if (window_ && flag_ != nullptr)
            *flag_ = true;
    }
    ~ImportingFlag() {
        if (window_ && flag_ != nullptr)
            *flag_ = false;
    }
    ImportingFlag(const ImportingFlag&) = delete;
    ImportingFlag& operator=(const ImportingFlag&) = delete;

private:
    QPointer<QWidget> window_;
    bool* flag_;
};

// The progress window goes once the import's frame does, after the event
// that ended it (its own cancel click among them).
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ProgressWindow = std::unique_ptr<frmImportProgress, LaterDelete>;

// A cancel in the progress window cancels the request under way.
void CancelWith(frmImportProgress& progress, Request* request) {
    QObject::connect(&progress, &frmImportProgress::Cancelled, request, &Request::Cancel,
                     Qt::QueuedConnection);
}

// Reads the source on a transfer thread. A cancel while it reads ends the
// import with nothing sent; the reader then finishes unseen.
RequestAwaiter<ImportedTree> StartReading(QWidget* window, BookmarkSource source) {
    RequestOptions options;
    options.totalCap = std::chrono::minutes(10);  // a large file on a slow disk
    return StartJob(
        window,
        [source = std::move(source)](const JobControl&) {
            ImportedTree tree;
            try {
                tree = ReadBookmarkSource(source);
            } catch (const std::exception&) {
                // The readers report their own failures; anything else
                // (memory) must still not leave the thread.
                tree.error = "즐겨찾기를 읽지 못했습니다";
            }
            return tree;
        },
        options);
}

// How the import's run ended.
struct RunOutcome {
    ImportCounts counts;
    std::size_t done = 0;
    std::size_t total = 0;
    bool cancelled = false;
    bool connectionLost = false;
    std::vector<ImportFailure> failures;  // what the service did not store
    // Of what was stored, what another PC's removal took away meanwhile.
    ImportSurvivors survivors;
    // The category as read for that count, which the window then shows;
    // not read (not framed) when nothing was stored or the run was cut off.
    FavoriteList after;
};

// The folders of a bulk body: its lines that start with "F,".
int FoldersIn(std::string_view body) {
    int folders = 0;
    std::size_t at = 0;
    while (at < body.size()) {
        folders += body.compare(at, 2, "F,") == 0 ? 1 : 0;
        const std::size_t end = body.find('\n', at);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return folders;
}

// The run's requests on transfer threads, several at once: a folder's add
// before what goes into it, siblings one after another so the service keeps
// the source's order. A refused folder fails with everything below it and
// the rest goes on; no answer at all is a lost connection and stops the run.
// A cancel stops the sending and takes the answers under way, then sums up
// what was stored. The service's order is set once at the end whenever
// anything was stored and the connection held, also after a cancel.
RequestAwaiter<RunOutcome> StartRun(const PcImportHost& host, ImportPlan plan,
                                    std::int32_t category, frmImportProgress* progress) {
    RequestOptions options;
    options.cancelMode = CancelMode::Cooperative;
    const QPointer<frmImportProgress> shown(progress);
    return StartJob(
        host.window.data(),
        [service = host.context->service, user = Session().CurrentUserId, plan = std::move(plan),
         category, shown, key = Session().SessionCipherKey](const JobControl& control) mutable {
            // The user's cancel stops the run between two requests and lets
            // those under way be answered; only the window's going (the
            // session ended) keeps anything more from going out.
            const CancelToken goesOn;
            const ServiceClient job =
                service
                    .WithFetch([&](const std::string& url) {
                        return control.abandoned() ? std::string() : service.Get(url);
                    })
                    .ForJob(user, goesOn);
            const ImportRequests toService = ServiceImportRequests(job, category);
            // Counted for the progress window as they are stored.
            std::atomic<int> foldersAdded = 0;
            std::atomic<int> sitesAdded = 0;
            const ImportRequests requests{
                [&](std::int32_t parent, std::string& name) {
                    const ImportAnswer answer = toService.addFolder(parent, name);
                    foldersAdded += answer.index > 0 ? 1 : 0;
                    return answer;
                },
                [&](std::int32_t parent, const ImportStep& site) {
                    const ImportAnswer answer = toService.addSite(parent, site);
                    sitesAdded += answer.index > 0 ? 1 : 0;
                    return answer;
                }};
            ImportRun run(std::move(plan));
            const auto report = [&](std::size_t done, std::size_t total) {
                ImportCounts counts;
                counts.foldersAdded = foldersAdded;
                counts.sitesAdded = sitesAdded;
                control.toWindow([shown, done, total, counts] {
                    if (shown)
                        shown->SetProgress(done, total, counts);
                });
                control.progress(static_cast<int>(done), static_cast<int>(total));
            };
            report(0, run.total());
            ImportRunOptions inFlight;
            inFlight.window = kImportWindow;
            inFlight.cancel = &control.cancel;
            // The window hears of every 500th part of the run, and of its
            // end: a bar has no more steps to show, and an event per
            // bookmark cost the window's thread more than the sending did.
            const std::size_t every = std::max<std::size_t>(1, run.total() / 500);
            inFlight.progress = [&](const BulkProgress& step) {
                if (step.finished % every == 0 || step.finished == step.total)
                    report(step.finished, step.total);
            };
            // A service that takes a subtree at once gets the run in a few
            // bulks; an older one an add per item.
            const std::optional<BulkOffer> offer =
                control.abandoned() ? std::nullopt : service.AskBulkOffer();
            if (offer) {
                ImportBulkRequests bulk = ServiceImportBulkRequests(job, category);
                bulk.addBulk = [&, send = bulk.addBulk](const std::string& body,
                                                        std::size_t entries) {
                    // The window has gone with the session: nothing more goes.
                    if (control.abandoned())
                        return ImportBulkAnswer{{}, true};
                    ImportBulkAnswer answer = send(body, entries);
                    if (!answer.indexes.empty()) {
                        const int folders = FoldersIn(body);
                        foldersAdded += folders;
                        sitesAdded += static_cast<int>(entries) - folders;
                    }
                    return answer;
                };
                run.RunInBulks(bulk, *offer, inFlight);
            } else {
                run.RunInFlight(requests, inFlight);
            }
            RunOutcome outcome{run.counts(),         run.total(),    run.total(), run.cancelled(),
                               run.connectionLost(), run.failures(), {},          {}};
            // A session that ended meanwhile (the window abandoned this
            // job) is sent nothing more.
            if (run.addedAnything() && !outcome.connectionLost && !control.abandoned()) {
                try {
                    // Its answer is not examined: the order is the service's
                    // own business, and the reload shows what it settled on.
                    job.Call(Op::FavoriteSetSortno, {std::to_string(category)});
                } catch (const UrlEncodeError&) {
                    // The user id was sent by every add above, so it
                    // encodes; should it not, the sites are stored all the same.
                }
            }
            // What stayed: another PC may have removed the folder (or the
            // category) the import went into while it ran. The same read
            // is what the window shows afterwards.
            if (run.addedAnything() && !outcome.connectionLost && !control.abandoned()) {
                outcome.after = ReadFavorites(job, category, false, key);
                outcome.survivors = CountImportSurvivors(run.plan(), run.outcomes(), outcome.after);
            }
            return outcome;
        },
        options);
}

// What was left out before anything was sent.
struct LeftOut {
    int duplicates = 0;
    int unreadable = 0;
};

QStringList LeftOutLines(int skippedUrls, const LeftOut& leftOut) {
    QStringList lines;
    if (skippedUrls > 0)
        lines << Ko("http:// 또는 https://로 시작하는 올바른 웹 주소가 아니어서 건너뜀: %1개")
                     .arg(skippedUrls);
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
void TellResult(QWidget* window, Prompts& prompts, const QString& summary, MessageIcon icon,
                std::vector<ImportFailure> failures) {
    if (failures.empty()) {
        prompts.ShowMessage(window, summary, icon);
        return;
    }
    prompts.ShowMessage(window, summary + Ko("\n\n가져오지 못한 항목의 목록을 보여 드립니다."),
                        icon);
    auto* list = new frmImportFailures(std::move(failures), summary, prompts, window);
    list->show();
}

Task<void> PcImportJob(PcImportHost host);

}  // namespace

void RunPcImport(const PcImportHost& host) {
    if (!host.window || (host.importing != nullptr && *host.importing))
        return;  // one import at a time
    Detach(PcImportJob(host));
}

namespace {

Task<void> PcImportJob(PcImportHost host) {
    // The window is alive here: the command runs from it.
    QWidget* const main = host.window.data();
    AppContext& context = *host.context;
    Prompts& prompts = *context.prompts;
    FavoritesPanel& panel = *host.favorites;
    auto asked = prompts.AskYesNo(main, Ko("현재 PC의 즐겨찾기를 가져오시겠습니까?"));
    if (!co_await asked)
        co_return;
    // At ten categories the bookmarks can still go into a folder of one.
    const ImportTargetOffer offer{panel.ctlCategory1()->ItemCount() < kMaxCategories,
                                  ReadSelectedFolder(panel).label};
    if (!offer.newCategoryAllowed && offer.folderLabel.isEmpty()) {
        prompts.ShowMessage(main, Ko("10개이상 카테고리를 추가할수 없습니다"),
                            MessageIcon::Exclamation);
        co_return;
    }

    // The session may end while the chooser is open (an idle logout closes
    // the main window and deletes it): the chooser goes with it, and so does
    // this import, as it does while a request runs.
    const OwnedDialog<frmImportSource> chooser(FindBookmarkSources(context.pcSources), offer,
                                               prompts, main);
    auto choosing = ShowDialog(*chooser, main);
    const bool accepted = co_await choosing == QDialog::Accepted;
    const std::optional<BookmarkSource> chosen = chooser->Chosen();
    const ImportInto into = chooser->Into();
    if (!accepted || !chosen)
        co_return;

    // Into the shown category: its folders and addresses as shown now, so
    // folders of the same name are filled and addresses there are skipped.
    std::int32_t category = 0;
    ImportTarget target;
    if (into == ImportInto::SelectedFolder) {
        const ShownCategory shown = ReadShownCategory(panel);
        category = shown.category;
        target = TargetOf(shown, ReadSelectedFolder(panel).idx);
    }

    ImportingFlag importing(host);
    // Not a child of the main window, so it outlives a session that ends.
    ProgressWindow progress(new frmImportProgress(nullptr));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();

    // Read first, so an unreadable or empty source leaves no empty category.
    progress->SetStatus(Ko("PC의 즐겨찾기 목록 가져오는중..."));
    progress->SetBusy();
    auto reading = StartReading(main, *chosen);
    CancelWith(*progress, reading.request());
    const ImportedTree tree = co_await reading;
    if (!tree.ok()) {
        progress->hide();
        prompts.ShowMessage(main, QString::fromStdString(tree.error), MessageIcon::Error);
        co_return;
    }
    ImportPlan plan = PrepareImport(tree.items, target);
    const LeftOut leftOut{plan.duplicates, static_cast<int>(tree.unreadable.size())};
    std::vector<ImportFailure> failures = tree.unreadable;
    failures.insert(failures.end(), plan.failures.begin(), plan.failures.end());
    if (plan.steps.empty()) {
        progress->hide();
        if (failures.empty()) {
            prompts.ShowMessage(main, Ko("가져올 즐겨찾기가 없습니다"), MessageIcon::Information);
            co_return;
        }
        const QString summary = (QStringList{Ko("새로 가져올 즐겨찾기가 없습니다.")}
                                 << LeftOutLines(plan.skippedUrls, leftOut))
                                    .join('\n');
        TellResult(main, prompts, summary, MessageIcon::Information, std::move(failures));
        co_return;
    }

    if (into == ImportInto::NewCategory) {
        progress->SetStatus(Ko("카테고리 생성중..."));
        auto creating = AskService(main, context.service, [](const ServiceClient& service) {
            return AddCategoryNamed(service, kImportedCategoryName);
        });
        CancelWith(*progress, creating.request());
        category = co_await creating;
        if (category < 1) {
            progress->hide();
            prompts.ShowMessage(main, Ko("카테고리 추가 실패"), MessageIcon::Error);
            co_return;
        }
    }

    progress->SetStatus(Ko("즐겨찾기 데이타 저장중..."));
    auto running = StartRun(host, std::move(plan), category, progress.get());
    CancelWith(*progress, running.request());
    RunOutcome outcome = co_await running;
    progress->SetProgress(outcome.done, outcome.total, outcome.counts);

    // A cancel gives up the request under way: the service may have stored
    // it, so the shown tree (read back below) is what was stored.
    progress->SetStatus(Ko("즐겨찾기 데이타 정리중..."));
    Task<void> reload = panel.ReloadWith(category, std::move(outcome.after));
    co_await reload;
    progress->hide();
    // The folder the bookmarks went into stays the one selected, opened.
    if (target.folder > 0 && panel.SelectedCategoryIdx() == category) {
        if (FavoriteNode folder =
                panel.tvList()->Node(QString::fromStdString(FolderKey(target.folder)))) {
            host.select(folder);
            panel.tvList()->ScrollToNode(folder);
        }
    }

    failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
    ImportCounts counts = outcome.counts;
    QString gone;
    if (outcome.survivors.foldersGone + outcome.survivors.sitesGone > 0) {
        // Reported as stored, they are not there any more: the summary
        // counts what the service holds.
        counts.foldersAdded -= outcome.survivors.foldersGone;
        counts.sitesAdded -= outcome.survivors.sitesGone;
        gone = Ko("\n가져오는 동안 다른 PC에서 대상 폴더나 카테고리를 삭제하여 서비스에 남지 "
                  "않음: 폴더 %1개, 사이트 %2개")
                   .arg(outcome.survivors.foldersGone)
                   .arg(outcome.survivors.sitesGone);
    }
    TellResult(main, prompts,
               CountsMessage(counts, leftOut, outcome.cancelled, outcome.connectionLost) + gone,
               outcome.connectionLost ? MessageIcon::Exclamation : MessageIcon::Information,
               std::move(failures));
}

}  // namespace

}  // namespace fav
