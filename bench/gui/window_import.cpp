/*
 * Drives the main window through a bookmark import the way a user would, with scripted prompts
 * answering its questions and a modal hook driving the source chooser. The constructor fills the
 * app context before it builds the window. Show waits for the first lists, and Import then
 * triggers the import command and times wall and CPU until a message is told and the window is no
 * longer importing. ShownNodes counts the category displayed afterwards, and AllStored gives the
 * opening a fully stored result should show.
 */
#include "window_import.h"

#include <QAction>
#include <QListWidget>
#include <QRadioButton>

#include "app/form_controls.h"
#include "bench_figures.h"
#include "event_wait.h"
#include "gui_test_support.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/import_source_chooser.h"
#include "main/main_actions.h"
#include "shown_nodes.h"

namespace fav::bench {

ImportWindow::ImportWindow(ServiceClient service, const QTemporaryDir& home) {
    context_.prompts = &prompts_;
    context_.settingsFile = home.filePath("favorite.ini").toStdString();
    context_.pcSources.home = home.filePath("home").toStdString();
    context_.pcSources.pcFavorites = home.filePath("home/Favorites").toStdString();
    context_.service = std::move(service);
    // Built last, once every context field it may read is set; the context's prompts point at this
    // object's scripted prompts.
    main_ = std::make_unique<frmMain>(context_);
}

ImportWindow::~ImportWindow() = default;

bool ImportWindow::Show(std::chrono::milliseconds limit) {
    main_->show();
    return RunEventsUntil([this] { return main_->ListsLoaded(); }, limit);
}

WindowImportRun ImportWindow::Import(const std::filesystem::path& file,
                                     std::chrono::milliseconds limit) {
    // One Yes for the import's question and one path for the open-file prompt; the source chooser
    // is not a prompt and is driven by the modal hook below.
    prompts_.yesNoAnswers = {true};
    prompts_.openFileAnswers = {QString::fromStdString(file.string())};
    prompts_.Clear();
    // Any modal that opens must be the chooser, or the run aborts; it selects the first source,
    // which is the file because home is empty, picks a new category and confirms.
    testing::ModalWait chooserWait = testing::WhenModal([](QWidget* modal) {
        auto* chooser = qobject_cast<frmImportSource*>(modal);
        if (chooser == nullptr)
            qFatal("the import's chooser did not open");
        testing::Child<QListWidget>(*chooser, "lstSource")->setCurrentRow(0);
        testing::Child<QRadioButton>(*chooser, "optNewCategory")->click();
        chooser->imgOK_Click();
    });
    WindowImportRun run;
    const double cpuStart = CpuMilliseconds();
    const Clock::time_point start = Clock::now();
    main_->Actions().Action(MainCommand::Import)->trigger();
    // The questions are awaited: the import runs after the command returns
    // and ends when its result is told, as the user sees it end.
    run.ended =
        RunEventsUntil([this] { return !prompts_.messages.empty() && !main_->Importing; }, limit);
    run.ms = MillisecondsSince(start);
    run.cpuMs = CpuMilliseconds() - cpuStart;
    // Stopped only after the wait, so the hook covers the whole import.
    chooserWait.Stop();
    if (!prompts_.messages.empty())
        run.said = prompts_.messages.back().text;
    return run;
}

int ImportWindow::ShownNodes() const {
    const FavoriteNode root = main_->Favorites()->tvList()->RootNode();
    return root == nullptr ? 0 : NodesFrom(root);
}

QString ImportWindow::AllStored(int folders, int sites) {
    return Ko("PC의 즐겨찾기를 가져왔습니다.\n폴더: %1개 가져옴, 0개 실패\n사이트: %2개 가져옴, "
              "0개 "
              "실패")
        .arg(folders)
        .arg(sites);
}

}  // namespace fav::bench
