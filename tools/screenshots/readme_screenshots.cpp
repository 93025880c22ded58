// The README's pictures, taken from the real client: makes a sample account
// on the service at FAVORITE_SERVICE_URL through the core's request builders,
// then runs the start-up routine as the program does, types the id and the
// password into the login form, grabs it, logs in, clicks a site in the tree
// and grabs the main window.
//
//   favorite-readme-screenshots OUT_DIR     (writes OUT_DIR/login.png, main.png)
//
// It needs FAVORITE_HOME (a scratch settings folder) and a display; see
// scripts/screenshots, which runs it under Xvfb against its own server.
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/frm_config.h"
#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/prompts.h"
#include "app/skin.h"
#include "app/text_box.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/node_keys.h"
#include "platform/desktop_shell_open.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"
#include "session/session_controller.h"
#include "session/startup.h"

namespace {

// The service the sample account is made on, as the tool's environment names it.
const fav::ServiceClient& Direct() {
    static const fav::ServiceClient client(fav::ServiceBaseUrl(), &fav::HttpGet);
    return client;
}

// The sample user; the login form gets them typed in.
constexpr char kUserId[] = "홍길동";
constexpr char kPassword[] = "sample-pass";

struct SampleSite {
    std::string name, url, loginId, loginPwd;
};

struct SampleFolder {
    std::string name;
    std::vector<SampleSite> sites;
    std::vector<SampleFolder> folders;
};

int Fail(const std::string& what) {
    std::fprintf(stderr, "readme-screenshots: %s\n", what.c_str());
    return 1;
}

// Returns the site's index, 0 on failure.
std::int32_t AddSampleSite(std::int32_t category, std::int32_t folder, const SampleSite& site) {
    auto cipher = [](const std::string& plain) {
        return plain.empty() ? std::string() : fav::EncryptText(plain);
    };
    return fav::AddSite(
        Direct(), category, folder,
        {cipher(site.name), cipher(site.url), "", cipher(site.loginId), cipher(site.loginPwd)});
}

// Adds the folder with its sites first, then its subfolders. `shownSite`
// receives the index of the site with a login, the one the picture selects.
bool AddSampleFolder(std::int32_t category, std::int32_t parent, const SampleFolder& folder,
                     std::int32_t& shownSite) {
    std::string name = folder.name;
    const std::int32_t idx = fav::AddFolderNamed(Direct(), category, parent, name);
    if (idx == 0)
        return false;
    for (const SampleSite& site : folder.sites) {
        const std::int32_t siteIdx = AddSampleSite(category, idx, site);
        if (siteIdx == 0)
            return false;
        if (!site.loginId.empty())
            shownSite = siteIdx;
    }
    for (const SampleFolder& inner : folder.folders) {
        if (!AddSampleFolder(category, idx, inner, shownSite))
            return false;
    }
    return true;
}

// Registers the sample user and fills two categories; the first is the one
// the main window opens on. Returns the index of the site to select, or 0.
std::int32_t MakeSampleAccount() {
    fav::Session().CurrentUserId = kUserId;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUserId);
    const std::string pwd = fav::EncryptText(kPassword);
    const std::string registered =
        fav::HttpGet(fav::BuildRequestUrl(fav::ServiceBaseUrl(), fav::Op::AddUser, kUserId, {pwd}));
    if (registered != "OK") {
        Fail("add_user answered \"" + registered + "\"");
        return 0;
    }

    const std::int32_t mine = fav::AddCategoryNamed(Direct(), "내 즐겨찾기");
    const std::int32_t work = fav::AddCategoryNamed(Direct(), "업무");
    const std::int32_t study = fav::AddCategoryNamed(Direct(), "공부");
    if (mine == 0 || work == 0 || study == 0) {
        Fail("add_category failed");
        return 0;
    }

    const std::vector<SampleFolder> folders = {
        {"포털",
         {{"네이버", "https://www.naver.com/", "", ""}, {"다음", "https://www.daum.net/", "", ""}},
         {}},
        {"뉴스",
         {{"연합뉴스", "https://www.yna.co.kr/", "", ""},
          {"KBS 뉴스", "https://news.kbs.co.kr/", "", ""}},
         {}},
        {"쇼핑",
         {{"온라인 서점", "https://books.example.co.kr/", "", ""}},
         {{"중고 거래", {{"동네 장터", "https://market.example.co.kr/", "", ""}}, {}}}},
        {"금융",
         {{"인터넷뱅킹", "https://bank.example.co.kr/login", "gildong", "sample-secret"}},
         {}},
    };
    std::int32_t shownSite = 0;
    for (const SampleFolder& folder : folders) {
        if (!AddSampleFolder(mine, 0, folder, shownSite)) {
            Fail("favorite_folder_add or favorite_site_add failed");
            return 0;
        }
    }
    const SampleSite topLevel{"정부24", "https://www.gov.kr/", "", ""};
    const SampleFolder meetings{
        "회의 자료", {{"사내 위키", "https://wiki.example.co.kr/", "", ""}}, {}};
    if (AddSampleSite(mine, 0, topLevel) == 0 || !AddSampleFolder(work, 0, meetings, shownSite)) {
        Fail("favorite_site_add failed");
        return 0;
    }
    return shownSite;
}

// Runs `action` on the login form once it is up.
void WhenLoginFormShows(std::function<void(fav::frmLogin*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        auto* login = qobject_cast<fav::frmLogin*>(QApplication::activeModalWidget());
        if (login == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        action(login);
    });
    timer->start();
}

bool Save(QWidget* window, const QString& file) {
    // Let the last layout and paint events run before the picture is taken.
    QTest::qWait(300);
    return window->grab().save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: favorite-readme-screenshots OUT_DIR\n");
        return 2;
    }
    const char* home = std::getenv("FAVORITE_HOME");
    if (home == nullptr || *home == '\0')
        return Fail("FAVORITE_HOME must name a scratch settings folder");

    const std::int32_t shownSite = MakeSampleAccount();
    if (shownSite == 0)
        return 1;
    fav::Session() = fav::SessionState{};

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("favorite"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(fav::AppIcon());
    fav::ApplySkin(app);
    const QDir out(QString::fromLocal8Bit(argv[1]));

    // A form that never comes (a message box in its place, a login refused)
    // would hold the script forever.
    QTimer::singleShot(120000, [] {
        std::fprintf(stderr, "readme-screenshots: the client did not get through in 2 minutes\n");
        std::_Exit(1);
    });

    fav::StartupInputs inputs;
    inputs.programFile = QCoreApplication::applicationFilePath().toStdString();
    inputs.programFolder = home;
    inputs.serviceBaseUrl = fav::ServiceBaseUrl();
    inputs.autostartFile = std::filesystem::path(home) / "autostart" / "favorite.desktop";
    inputs.endProgram = [] { QCoreApplication::quit(); };

    fav::QtPrompts prompts;
    fav::DesktopShellOpener shell;
    fav::ClientProgram program(std::move(inputs), prompts, shell);

    bool loginSaved = false;
    QString typedId;
    WhenLoginFormShows([&](fav::frmLogin* login) {
        if (!QTest::qWaitForWindowExposed(login))
            return;
        // The form keeps its controls to itself; they carry object names.
        auto* id = login->findChild<fav::TextBox*>(QStringLiteral("txtID"));
        auto* password = login->findChild<fav::TextBox*>(QStringLiteral("txtPwd"));
        auto* saveId = login->findChild<QCheckBox*>(QStringLiteral("chkSaveID"));
        auto* ok = login->findChild<fav::ImageButton*>(QStringLiteral("imgOK"));
        if (id == nullptr || password == nullptr || saveId == nullptr || ok == nullptr)
            return;
        id->clear();
        // Hangul reaches a text box from the input method, composed.
        QInputMethodEvent typed;
        typed.setCommitString(QString::fromUtf8(kUserId));
        QApplication::sendEvent(id, &typed);
        QTest::keyClicks(password, QString::fromUtf8(kPassword));
        saveId->setChecked(true);
        typedId = id->Text();
        loginSaved = Save(login, out.filePath(QStringLiteral("login.png")));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    // The start-up waits for the service through requests answered on this
    // thread's event loop.
    fav::Task<fav::StartupOutcome> started = program.Start();
    if (!QTest::qWaitFor([&started] { return started.Done(); }, 60000))
        return Fail("the start-up did not end");
    if (started.await_resume() != fav::StartupOutcome::SessionStarted)
        return Fail("the login did not open a session");
    if (typedId != QString::fromUtf8(kUserId))
        return Fail("the login form holds \"" + typedId.toStdString() + "\", not the typed id");
    if (!loginSaved)
        return Fail("login.png not written");

    fav::frmMain* main = program.sessions().MainWindow();
    if (main == nullptr || !QTest::qWaitForWindowExposed(main))
        return Fail("the main window did not show");
    if (!QTest::qWaitFor([main] { return main->ListsLoaded(); }, 60000))
        return Fail("the main window did not load its lists");
    fav::FavoritesTreeView* tree = main->Favorites()->tvList();
    const fav::FavoriteNode site = tree->Node(QString::fromStdString(fav::SiteKey(shownSite)));
    if (site == nullptr)
        return Fail("the sample site is not in the tree");
    tree->ScrollToNode(site);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->NodeRect(site).center());
    if (tree->CurrentNode() != site)
        return Fail("a click on the sample site did not select it");
    if (!Save(main, out.filePath(QStringLiteral("main.png"))))
        return Fail("main.png not written");
    {
        // The settings window over the main window, as the top menu opens it.
        fav::frmConfig config(program.context(), main, main);
        config.setWindowModality(Qt::WindowModal);
        config.show();
        if (!QTest::qWaitForWindowExposed(&config))
            return Fail("the settings window did not show");
        if (!Save(&config, out.filePath(QStringLiteral("settings.png"))))
            return Fail("settings.png not written");
    }
    main->mnuExit_Click();
    return 0;
}
