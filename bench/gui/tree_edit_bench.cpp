// Editing the main window's tree against favorite-server on loopback, from
// the command to the changed tree, through the window's request objects:
//
//   add folder   command 1 (free-name check, folder_add, set_pos, the node)
//   rename       the new folder's name typed and Enter pressed (favorite_rename,
//                the label)
//   delete       command 3 answered Yes (favorite_remove, the subtree gone)
//
// each beside the raw HttpGet round trips of the same requests; and a drop
// that moves a site between two folders of a category of 100 000 sites,
// with the reload of the whole category that follows it.
//
// Goals: each edit within 1.5x of its raw round trips; the move under 1.5 s.
// Exits 3 when a goal is missed.
//
//   build/bench/gui/tree_edit_bench [EDITS] [MOVES]     (default 30 and 3)
//   build/bench/gui/tree_edit_bench --smoke
//
// "--smoke" makes two edits and two moves in a category of 100 sites and
// judges no goal: it checks that every edit and move shows in the tree.
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/request_task.h"
#include "app/skin.h"
#include "bench_figures.h"
#include "load_bench_fill.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/main_actions.h"
#include "model/node_keys.h"
#include "reference_server.h"
#include "server/accounts/password_hash.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"
#include "service/shell_open.h"

namespace {

constexpr char kUser[] = "editbench";
constexpr double kEditGoal = 1.5;
constexpr double kMoveGoalMs = 1500;

using fav::bench::Clock;
using fav::bench::Median;
using fav::bench::MillisecondsSince;

int Fail(const char* what) {
    std::fprintf(stderr, "tree_edit_bench: %s\n", what);
    return 1;
}

class YesPrompts final : public fav::Prompts {
public:
    void OpenMessage(QWidget*, const QString& text, fav::MessageIcon,
                     MessageAnswered answered) override {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        answered(nullptr, [] {});
    }
    void OpenYesNo(QWidget*, const QString&, Answered<bool> answered) override { answered(true); }
    void OpenText(QWidget*, const QString&, const QString&, Answered<Typed> answered) override {
        answered(std::nullopt);
    }
    void OpenPassword(QWidget*, const QString&, bool, Answered<Typed> answered) override {
        answered(std::nullopt);
    }
    void OpenFolderChooser(QWidget*, const QString&, const QString&,
                           Answered<Typed> answered) override {
        answered(std::nullopt);
    }
    void OpenFileChooser(QWidget*, const QString&, const QString&, const QString&,
                         Answered<Typed> answered) override {
        answered(std::nullopt);
    }
    void OpenSaveChooser(QWidget*, const QString&, const QString&, const QString&,
                         Answered<Typed> answered) override {
        answered(std::nullopt);
    }
};

class NoShell final : public fav::ShellOpener {
public:
    void ShellOpen(const std::string&) override {}
};

// The large category: 100 000 sites in 1 000 top-level folders.
struct Size {
    int folders = 1000;
    int sitesPerFolder = 100;
    int Sites() const { return folders * sitesPerFolder; }
};

struct Categories {
    std::int64_t large = 0;  // the moves' category, of Size
    std::int64_t small = 0;  // where the edits run
};

// Straight into the server's storage, in a child process, so neither the
// fill's time nor its memory counts here.
Categories FillInChild(const std::filesystem::path& db, const Size& size) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        close(fds[0]);
        Categories made;
        try {
            using fav::server::StoreCode;
            fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
            fav::server::SqliteStorage storage(db, fav::bench::FillLimits());
            const std::string pwd = fav::EncryptText("bench password");
            if (storage.AddUser(kUser, fav::server::HashPassword(pwd, 1000)).code != StoreCode::Ok)
                throw std::runtime_error("the user was refused");
            made.large = storage.AddCategory(kUser, fav::EncryptText("큰 분류")).index;
            made.small = storage.AddCategory(kUser, fav::EncryptText("편집")).index;
            int n = 0;
            for (int folder = 1; folder <= size.folders; ++folder) {
                const auto added = storage.AddFolder(
                    kUser, made.large, 0, fav::EncryptText("폴더 " + std::to_string(folder)));
                if (added.code != StoreCode::Ok)
                    throw std::runtime_error("a folder was refused");
                for (int i = 0; i < size.sitesPerFolder; ++i) {
                    const std::string s = std::to_string(++n);
                    if (storage
                            .AddSite(
                                kUser, made.large, added.index,
                                {fav::EncryptText("사이트 " + s),
                                 fav::EncryptText("https://www.site" + s + ".co.kr/"), "", "", ""})
                            .code != StoreCode::Ok)
                        throw std::runtime_error("a site was refused");
                }
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "fill: %s\n", error.what());
            made = {};
        }
        const bool written = write(fds[1], &made, sizeof made) == sizeof made;
        _exit(written && made.small != 0 ? 0 : 1);
    }
    close(fds[1]);
    Categories made;
    if (read(fds[0], &made, sizeof made) != sizeof made)
        made = {};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? made : Categories{};
}

// Lets queued work and painting run until `done` or five seconds pass.
bool RunUntil(const std::function<bool()>& done) {
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (MillisecondsSince(start) > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A user's next command starts from an idle window: whatever the last one
// left posted (a closed editor's deletion, a repaint) has run in between.
void LikeBetweenTwoClicks() {
    QCoreApplication::processEvents();
}

struct EditFigures {
    const char* name;
    std::vector<double> window, raw;
};

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    const int edits = smoke ? 2 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int moves = smoke ? 2 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const Size size = smoke ? Size{10, 10} : Size{};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const QString scratchRoot = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm")
                                    : QDir::tempPath();
    QTemporaryDir scratch(scratchRoot + QStringLiteral("/favorite-edit-bench-XXXXXX"));
    if (!scratch.isValid())
        return Fail("no scratch folder");
    const std::filesystem::path db = scratch.filePath("bench.db").toStdString();
    std::printf("filling %d sites in %d folders ...\n", size.Sites(), size.folders);
    std::fflush(stdout);
    const Categories categories = FillInChild(db, size);
    if (categories.small == 0)
        return Fail("the fill failed");

    QApplication app(argc, argv);
    fav::ApplySkin(app);
    fav::testing::ReferenceServer server;
    const std::string baseUrl =
        server.Start(QStringLiteral(FAVORITE_SERVER_BINARY), QString::fromStdString(db.string()),
                     QStringLiteral(FAVORITE_SERVER_DATA_DIR), QStringLiteral("127.0.0.1:0"),
                     // The benchmark asks as the filled account without a login.
                     {QStringLiteral("--sessions"), QStringLiteral("off")});
    if (baseUrl.empty())
        return Fail("favorite-server did not start");

    fav::Session().CurrentUserId = kUser;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
    fav::Session().AppVersion = "bench";
    YesPrompts prompts;
    NoShell shell;
    fav::AppContext context;
    context.prompts = &prompts;
    context.settingsFile = scratch.filePath("favorite.ini").toStdString();
    context.service = fav::JobServiceClient(baseUrl);
    context.shell = &shell;

    fav::frmMain main(context);
    main.show();
    if (!RunUntil([&main] { return main.ListsLoaded(); }))
        return Fail("the window did not load");
    fav::FavoritesPanel& panel = *main.Favorites();
    fav::FavoritesTreeView& tree = *panel.tvList();
    const auto small = static_cast<std::int32_t>(categories.small);
    const auto large = static_cast<std::int32_t>(categories.large);

    // The edits run in the small category.
    panel.ctlCategory1()->SetSelected(QString::fromStdString(fav::CategoryKey(small)));
    auto smallLoaded = panel.LoadFavorites(small);
    if (!RunUntil([&smallLoaded] { return smallLoaded.Done(); }))
        return Fail("the small category did not load");
    fav::ServiceClient raw(baseUrl, &fav::HttpGet);
    raw.SetHeadersFetch([](const std::string& url, fav::AnswerHeaders& headers) {
        return fav::HttpGetWithHeaders({}, url, headers);
    });
    auto rawCall = [&raw](fav::Op op, std::vector<std::string> values) {
        return raw.Call(op, values);
    };
    auto num = [](std::int32_t n) { return std::to_string(n); };

    EditFigures add{"add folder", {}, {}}, rename{"rename", {}, {}}, remove{"delete", {}, {}};
    // Through the window: add, rename, delete one folder. The raw requests
    // below come after all of them: to the window they are another PC's
    // changes, which it follows by reading the category again, and that
    // reading must not run between its own edits.
    for (int i = 0; i < edits; ++i) {
        // A command given while another runs is dropped, as the user's
        // input is held meanwhile: the last one's requests end first.
        if (!RunUntil([&main] { return !main.Requests().Busy(); }))
            return Fail("the window stayed busy");
        main.ItemClick(tree.Node("root"));
        LikeBetweenTwoClicks();
        Clock::time_point start = Clock::now();
        main.Actions().Action(fav::MainCommand::AddFolder)->trigger();
        RunUntil([&main] { return !main.Requests().Busy(); });
        add.window.push_back(MillisecondsSince(start));
        const QString key = fav::FavoritesTreeView::KeyOf(tree.CurrentNode());
        if (!key.startsWith("fld"))
            return Fail("add folder did not add");

        // The new folder's label editor is open, as after a user's add: a
        // name typed, then Enter.
        LikeBetweenTwoClicks();
        auto* editor = tree.viewport()->findChild<QLineEdit*>();
        if (editor == nullptr)
            return Fail("add folder opened no label editor");
        editor->setText(QStringLiteral("이름 %1").arg(i));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        start = Clock::now();
        QApplication::sendEvent(editor, &enter);
        // The editor hands its text over on the next turn of the event loop.
        RunUntil(
            [&tree, &key] { return tree.Node(key)->text(0).startsWith(QStringLiteral("이름")); });
        rename.window.push_back(MillisecondsSince(start));
        if (!tree.Node(key)->text(0).startsWith(QStringLiteral("이름")))
            return Fail("the rename did not show");

        main.ItemClick(tree.Node(key));
        LikeBetweenTwoClicks();
        start = Clock::now();
        main.Actions().Action(fav::MainCommand::Delete)->trigger();
        RunUntil([&main] { return !main.Requests().Busy(); });
        remove.window.push_back(MillisecondsSince(start));
        if (tree.Node(key) != nullptr)
            return Fail("the delete did not remove");
    }

    // The same requests, raw.
    std::int64_t lastRevision = 0;
    for (int i = 0; i < edits; ++i) {
        Clock::time_point start = Clock::now();
        const std::string cipher = fav::EncryptText("새 폴더");
        rawCall(fav::Op::FavoriteCheckExist, {num(small), "0", cipher});
        const std::string added = rawCall(fav::Op::FavoriteFolderAdd, {num(small), "0", cipher});
        const std::int32_t idx = fav::IndexFromOkAnswer(added);
        rawCall(fav::Op::FavoriteSetPos, {num(small), num(idx), "0"});
        add.raw.push_back(MillisecondsSince(start));
        start = Clock::now();
        rawCall(fav::Op::FavoriteRename, {num(idx), fav::EncryptText("이름")});
        rename.raw.push_back(MillisecondsSince(start));
        start = Clock::now();
        const fav::ChangeAnswer removed =
            raw.CallChange(fav::Op::FavoriteRemove, {num(small), num(idx)}, std::nullopt);
        remove.raw.push_back(MillisecondsSince(start));
        if (idx < 1 || removed.text != fav::kAnswerOk)
            return Fail("a raw edit was refused");
        lastRevision = removed.revision.value_or(0);
    }
    // The window follows those changes before the next step asks anything.
    if (!RunUntil([&panel, lastRevision] { return panel.Revisions().Account() >= lastRevision; }))
        return Fail("the window did not follow the other PC's changes");
    LikeBetweenTwoClicks();

    // One request through a request object, without the window's own work,
    // beside the same request raw: the price of the transfer thread.
    std::vector<double> jobOnly, rawOnly;
    for (int i = 0; i < edits; ++i) {
        const std::vector<std::string> values{num(small), "999999"};
        Clock::time_point start = Clock::now();
        auto asked = fav::AskService(&main, context.service, [values](const fav::ServiceClient& s) {
            return s.Call(fav::Op::FavoriteRemove, values);
        });
        if (!RunUntil([&asked] { return asked.Result()->has_value(); }) ||
            !(*asked.Result())->starts_with("ERROR"))
            return Fail("a request object's refused remove got no refusal");
        jobOnly.push_back(MillisecondsSince(start));
        start = Clock::now();
        raw.Call(fav::Op::FavoriteRemove, values);
        rawOnly.push_back(MillisecondsSince(start));
    }
    std::printf("\none refused favorite_remove (median, ms): request object %.2f, raw %.2f\n",
                Median(jobOnly), Median(rawOnly));

    std::printf("\nedits (median of %d, ms): window / raw HttpGet / ratio  goal <= %.1fx\n", edits,
                kEditGoal);
    bool editsMet = true;
    for (EditFigures* f : {&add, &rename, &remove}) {
        const double w = Median(f->window), r = Median(f->raw);
        const double ratio = r > 0 ? w / r : 0;
        const bool met = ratio <= kEditGoal;
        editsMet = editsMet && met;
        std::printf("  %-11s %7.2f  %7.2f  %5.2fx  %s\n", f->name, w, r, ratio,
                    met ? "met" : "MISSED");
    }

    // The move: a site of the large category goes back and forth between two
    // folders, each drop followed by the reload of all 100 000 sites.
    panel.ctlCategory1()->SetSelected(QString::fromStdString(fav::CategoryKey(large)));
    auto largeLoaded = panel.LoadFavorites(large);
    if (!RunUntil([&largeLoaded] { return largeLoaded.Done(); }) ||
        tree.Node("root")->childCount() != size.folders)
        return Fail("the large category did not load whole");
    fav::FavoriteNode firstFolder = tree.Node("root")->child(0);
    fav::FavoriteNode lastFolder = tree.Node("root")->child(tree.Node("root")->childCount() - 1);
    const QString folderA = fav::FavoritesTreeView::KeyOf(firstFolder);
    const QString folderB = fav::FavoritesTreeView::KeyOf(lastFolder);
    const QString site = fav::FavoritesTreeView::KeyOf(firstFolder->child(0));
    std::vector<double> moveMs;
    for (int i = 0; i < moves; ++i) {
        const QString target = i % 2 == 0 ? folderB : folderA;
        const Clock::time_point start = Clock::now();
        emit tree.NodeDropped(site, large, target);
        const bool moved = RunUntil([&] {
            fav::FavoriteNode node = tree.Node(site);
            return node != nullptr && fav::FavoritesTreeView::KeyOf(node->parent()) == target &&
                   tree.CurrentNode() == node;
        });
        QCoreApplication::processEvents();  // the reloaded tree painted
        moveMs.push_back(MillisecondsSince(start));
        if (!moved)
            return Fail("the move did not arrive");
        std::printf("move %d: %.0f ms\n", i + 1, moveMs.back());
    }
    const double move = Median(moveMs);
    std::printf("\nmove in %d sites, reload included (median of %d): %.0f ms  goal < %.0f ms  %s\n",
                size.Sites(), moves, move, kMoveGoalMs, move < kMoveGoalMs ? "met" : "MISSED");
    main.mnuExit_Click();
    server.Stop();
    if (smoke) {
        std::printf("a smoke run: no goal judged\n");
        return 0;
    }
    return editsMet && move < kMoveGoalMs ? 0 : 3;
}
