// The first lists of a login, read beside its login_check: the main window
// shows them after "OK" without asking again, whichever comes first; any
// other end of the login drops them; lists that fail leave the window to load
// as usual; and nothing of one user's lists reaches another user's window.
// The service holds answers until a test releases them, so every order is
// chosen, never timed.
#include <QRegularExpression>
#include <QTest>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "app/connection_warmth.h"
#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/lists_ahead.h"
#include "app/text_box.h"
#include "app_core/first_category.h"
#include "event_flush.h"
#include "gui_test_support.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/site_list.h"
#include "scripted_service.h"
#include "sealed_text.h"
#include "service/cipher.h"
#include "session/session_controller.h"
#include "tree_lines.h"

namespace fav::testing {

class ListsAheadTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsAreShownAfterOkWithoutAskingAgain_data();
    void listsAreShownAfterOkWithoutAskingAgain();
    void listsAreDroppedWhenTheLoginEndsOtherwise_data();
    void listsAreDroppedWhenTheLoginEndsOtherwise();
    void listsThatFailLeaveTheWindowToLoadAsUsual_data();
    void listsThatFailLeaveTheWindowToLoadAsUsual();
    void anotherUsersListsNeverReachALaterLogin();
    void eachSessionShowsItsOwnUsersLists();
    void aLaterLoginAsksTheCategoryShownFirstBesideTheCategoryList();
    void theConnectionIsKeptInUseWhileTheFormWaits();
};

namespace {

// "{text}" sealed under `user`'s key.
std::string SealedFor(const std::string& user, const std::string& answer) {
    const std::string kept = Session().SessionCipherKey;
    Session().SessionCipherKey = DeriveSessionKey(user);
    std::string sealed = Sealed(std::string_view(answer));
    Session().SessionCipherKey = kept;
    return sealed;
}

// The login and the two lists, for alice and bob, each answer of an
// operation for a user held until the test releases it. Requests run on
// transfer threads; a held one waits there, outside every lock.
class HeldService final {
public:
    HeldService() = default;
    HeldService(const HeldService&) = delete;
    HeldService& operator=(const HeldService&) = delete;
    ~HeldService() {
        const std::lock_guard lock(state_->mutex);
        for (auto& [what, gate] : state_->gates)
            gate->Open();
    }

    void Hold(Op op, const std::string& user) {
        const std::lock_guard lock(state_->mutex);
        state_->gates[{op, user}] = std::make_shared<Gate>();
    }
    void Release(Op op, const std::string& user) {
        const std::lock_guard lock(state_->mutex);
        if (const auto found = state_->gates.find({op, user}); found != state_->gates.end())
            found->second->Open();
    }
    // The next answers of `op` for `user`, before the standing ones.
    void AnswerInTurn(Op op, const std::string& user, std::string answer) {
        const std::lock_guard lock(state_->mutex);
        state_->inTurn[{op, user}].push_back(std::move(answer));
    }
    void SetLoginAnswer(const std::string& user, std::string answer) {
        const std::lock_guard lock(state_->mutex);
        state_->login[user] = std::move(answer);
    }

    // Every request as "script user value…" when it arrived, and
    // "answered script user" once its answer went back.
    QStringList Log() const {
        const std::lock_guard lock(state_->mutex);
        return state_->log;
    }
    int Count(const QString& line) const { return Log().count(line); }
    bool Arrived(const QString& line) const { return Log().contains(line); }

    // Copies hold a token; a test sees through Unused() when the last copy a
    // job held has gone with its job.
    ServiceClient Client() {
        return ServiceClient(std::string(kScriptedBaseUrl),
                             [state = state_, token = token_](const std::string& url) {
                                 return state->Answer(url);
                             });
    }
    std::weak_ptr<int> Token() const { return token_; }
    void DropToken() { token_.reset(); }

    static std::string Categories(const std::string& user) {
        return SealedFor(user, user == "alice" ? "OK\n2\n7,{앨리스 업무}\n4,{앨리스 개인}"
                                               : "OK\n1\n8,{밥 업무}");
    }
    static std::string Favorites(const std::string& user) {
        return SealedFor(user,
                         user == "alice"
                             ? "START\nFOLDER,5,0,{앨리스 폴더},Y\n"
                               "SITE,9,5,{네이버},{http://www.naver.com/},,{alice},{비밀}\n"
                               "SITE,11,0,{구글},{https://google.com/},,,\nEND"
                             : "START\nSITE,21,0,{밥의 사이트},{https://bob.example/},,,\nEND");
    }

private:
    struct Gate {
        std::promise<void> promise;
        std::shared_future<void> opened = promise.get_future().share();
        bool open = false;
        void Open() {
            if (!std::exchange(open, true))
                promise.set_value();
        }
    };
    struct State {
        std::mutex mutex;
        std::map<std::pair<Op, std::string>, std::shared_ptr<Gate>> gates;
        std::map<std::pair<Op, std::string>, std::deque<std::string>> inTurn;
        std::map<std::string, std::string> login;
        QStringList log;

        std::string Answer(const std::string& url) {
            const auto request = DecodeRequestUrl(kScriptedBaseUrl, url);
            if (!request)
                return {};  // the banner
            const std::size_t at = url.find("id=") + 3;
            const std::string user = url.substr(at, url.find('&', at) - at);
            const QString script = QString::fromUtf8(Describe(request->op).script);
            std::shared_future<void> held;
            {
                const std::lock_guard lock(mutex);
                QString line = script + ' ' + QString::fromStdString(user);
                if (request->op != Op::LoginCheck) {
                    for (const std::string& value : request->values)
                        line += ' ' + QString::fromStdString(value);
                }
                log << line;
                if (const auto gate = gates.find({request->op, user}); gate != gates.end())
                    held = gate->second->opened;
            }
            if (held.valid())
                held.wait();
            const std::lock_guard lock(mutex);
            log << "answered " + script + ' ' + QString::fromStdString(user);
            if (auto turn = inTurn.find({request->op, user});
                turn != inTurn.end() && !turn->second.empty()) {
                std::string answer = turn->second.front();
                turn->second.pop_front();
                return answer;
            }
            switch (request->op) {
                case Op::LoginCheck:
                    return login.contains(user) ? login[user] : "OK";
                case Op::GetCategoryList:
                    return Categories(user);
                case Op::FavoriteList:
                    return Favorites(user);
                case Op::CheckCategoryExist:
                    return "NO EXIST";
                case Op::AddCategory:
                    return "OK,3";
                default:
                    return "OK";
            }
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

void Submit(frmLogin& form, const QString& id) {
    Child<TextBox>(form, "txtID")->SetText(id);
    Child<TextBox>(form, "txtPwd")->SetText("pw");
    QTest::mouseClick(Child<ImageButton>(form, "imgOK"), Qt::LeftButton);
}

// What the window shows: the tabs, the chosen one, the tree.
QStringList Shown(const frmMain& main) {
    const FavoritesPanel& panel = *main.Favorites();
    QStringList shown;
    shown << "tabs " + QString::number(panel.ctlCategory1()->ItemCount()) + " chosen " +
                 panel.ctlCategory1()->SelKey() + " " + panel.ctlCategory1()->SelText();
    shown << TreeLines(*panel.tvList());
    return shown;
}

// The window the controller would show after the login, with the lists the
// login form read ahead.
std::unique_ptr<frmMain> MainAfterLogin(GuiWorld& world, frmLogin& form) {
    Session().SessionCipherKey = DeriveSessionKey(Session().CurrentUserId);
    auto main = std::make_unique<frmMain>(world.context);
    main->UseListsAhead(form.TakeListsAhead());
    main->ShowAsStored();
    return main;
}

// What a window shows when it loads the user's lists itself.
QStringList NormalLoad(GuiWorld& world, const std::string& user) {
    Session().CurrentUserId = user;
    Session().SessionCipherKey = DeriveSessionKey(user);
    frmMain main(world.context);
    main.ShowAsStored();
    if (!QTest::qWaitFor([&] { return main.ListsLoaded(); }, 20000))
        return {"not loaded"};
    return Shown(main);
}

}  // namespace

void ListsAheadTest::init() {
    SiteList().reset();
}

void ListsAheadTest::cleanup() {
    SiteList().reset();
}

void ListsAheadTest::listsAreShownAfterOkWithoutAskingAgain_data() {
    QTest::addColumn<bool>("listsFirst");
    QTest::newRow("the lists before the window") << true;
    QTest::newRow("the window before the lists") << false;
}

void ListsAheadTest::listsAreShownAfterOkWithoutAskingAgain() {
    QFETCH(bool, listsFirst);
    GuiWorld world;
    HeldService service;
    world.context.service = service.Client();
    service.Hold(Op::LoginCheck, "alice");
    service.Hold(Op::FavoriteList, "alice");

    frmLogin form(world.context);
    form.ReadListsAhead();
    form.show();
    Submit(form, " Alice ");
    QTRY_VERIFY(service.Arrived("login_check alice"));
    // Nothing of the account is asked for before the service has said "OK":
    // only the session that answer starts opens it.
    QVERIFY(FlushPostedEvents(qApp));
    QVERIFY(!service.Arrived("get_category_list alice"));
    QVERIFY(!service.Arrived("favorite_list alice 7"));
    service.Release(Op::LoginCheck, "alice");
    QVERIFY(RequestsSettle(&form));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Then at once, while the window is being built.
    QTRY_VERIFY(service.Arrived("favorite_list alice 7"));

    std::unique_ptr<frmMain> main;
    if (listsFirst) {
        service.Release(Op::FavoriteList, "alice");
        QTRY_VERIFY(service.Arrived("answered favorite_list alice"));
        main = MainAfterLogin(world, form);
    } else {
        main = MainAfterLogin(world, form);
        // The window waits for the lists on their way, as for its own load:
        // busy, and without asking again.
        QTRY_VERIFY(main->Requests().Busy());
        QVERIFY(!main->ListsLoaded());
        service.Release(Op::FavoriteList, "alice");
    }
    QTRY_VERIFY_WITH_TIMEOUT(main->ListsLoaded(), 20000);
    QCOMPARE(service.Count("get_category_list alice"), 1);
    QCOMPARE(service.Count("favorite_list alice 7"), 1);
    const QStringList shown = Shown(*main);
    QCOMPARE(shown.first(), Ko("tabs 2 chosen cat7 앨리스 업무"));
    QCOMPARE(SiteList()->item("site9")->loginpwd, std::string("비밀"));
    main.reset();

    // The same as the window's own load after the login.
    QCOMPARE(shown, NormalLoad(world, "alice"));
}

void ListsAheadTest::listsAreDroppedWhenTheLoginEndsOtherwise_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("NO PWD") << "NO PWD";
    QTest::newRow("NO ID") << "NO ID";
    QTest::newRow("no connection") << "";
    QTest::newRow("ERROR") << "ERROR";
    QTest::newRow("cancel") << "cancel";
}

void ListsAheadTest::listsAreDroppedWhenTheLoginEndsOtherwise() {
    QFETCH(QString, end);
    GuiWorld world;
    HeldService service;
    world.context.service = service.Client();
    service.Hold(Op::LoginCheck, "alice");
    service.Hold(Op::GetCategoryList, "alice");
    service.SetLoginAnswer("alice", end.toStdString());

    {
        frmLogin form(world.context);
        form.ReadListsAhead();
        form.show();
        Submit(form, "alice");
        QTRY_VERIFY(service.Arrived("login_check alice"));
        if (end == "cancel") {
            QTest::mouseClick(Child<ImageButton>(form, "imgCancel"), Qt::LeftButton);
            QTRY_VERIFY(!form.isVisible());
            QCOMPARE(form.result(), int(QDialog::Rejected));
        } else {
            service.Release(Op::LoginCheck, "alice");
            QTRY_COMPARE(world.prompts.messages.size(), std::size_t{1});
            QVERIFY(form.isVisible());
        }
        QVERIFY(!Session().IsLoggedIn);
        QVERIFY(form.TakeListsAhead() == nullptr);
    }

    // A login that did not answer "OK" asked for nothing of the account.
    service.Release(Op::LoginCheck, "alice");
    QVERIFY(FlushPostedEvents(qApp));
    QVERIFY(!service.Arrived("get_category_list alice"));
    QVERIFY(!service.Arrived("favorite_list alice 7"));
    QVERIFY(SiteList() == nullptr);
}

void ListsAheadTest::listsThatFailLeaveTheWindowToLoadAsUsual_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("heldUntilAfterTheLogin");
    QTest::newRow("category list lost") << "categories" << false;
    QTest::newRow("favourites lost") << "favorites" << false;
    QTest::newRow("favourites cut off") << "cut off" << false;
    QTest::newRow("favourites lost after the login") << "favorites" << true;
    QTest::newRow("no category yet") << "no category" << false;
}

void ListsAheadTest::listsThatFailLeaveTheWindowToLoadAsUsual() {
    QFETCH(QString, failure);
    QFETCH(bool, heldUntilAfterTheLogin);
    GuiWorld world;
    HeldService service;
    world.context.service = service.Client();
    if (failure == "categories")
        service.AnswerInTurn(Op::GetCategoryList, "alice", "");
    else if (failure == "favorites")
        service.AnswerInTurn(Op::FavoriteList, "alice", "");
    else if (failure == "cut off")
        service.AnswerInTurn(Op::FavoriteList, "alice",
                             SealedFor("alice", "START\nFOLDER,5,0,{앨리스 폴더},Y"));
    else {
        // Read ahead, then by the window's own load, which creates it.
        service.AnswerInTurn(Op::GetCategoryList, "alice", "OK\n0");
        service.AnswerInTurn(Op::GetCategoryList, "alice", "OK\n0");
    }
    service.Hold(Op::LoginCheck, "alice");
    if (heldUntilAfterTheLogin)
        service.Hold(Op::FavoriteList, "alice");

    frmLogin form(world.context);
    form.ReadListsAhead();
    form.show();
    Submit(form, "alice");
    QTRY_VERIFY(service.Arrived("login_check alice"));
    service.Release(Op::LoginCheck, "alice");
    QVERIFY(RequestsSettle(&form));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QTRY_VERIFY(service.Arrived(failure == "categories" || failure == "no category"
                                    ? "answered get_category_list alice"
                                    : "favorite_list alice 7"));
    std::unique_ptr<frmMain> main = MainAfterLogin(world, form);
    if (heldUntilAfterTheLogin) {
        QTRY_VERIFY(main->Requests().Busy());
        service.Release(Op::FavoriteList, "alice");
    }
    QTRY_VERIFY_WITH_TIMEOUT(main->ListsLoaded(), 20000);
    QVERIFY(world.prompts.messages.empty());
    const QStringList log = service.Log();
    // Nothing that changes stored data went before the login's "OK".
    const qsizetype loggedIn = log.indexOf("answered login_check alice");
    for (qsizetype i = 0; i < loggedIn; ++i)
        QVERIFY2(!log[i].startsWith("add_category"), qPrintable(log[i]));
    if (failure == "no category") {
        QVERIFY2(log.indexOf(QRegularExpression("add_category alice .*")) > loggedIn,
                 qPrintable(log.join(" / ")));
        QCOMPARE(service.Count("get_category_list alice"), 3);
    } else {
        // The window asked again and shows what its own load shows.
        QCOMPARE(service.Count("get_category_list alice"), 2);
        QCOMPARE(service.Count("favorite_list alice 7"), failure == "categories" ? 1 : 2);
        const QStringList shown = Shown(*main);
        main.reset();
        QCOMPARE(shown, NormalLoad(world, "alice"));
    }
}

void ListsAheadTest::anotherUsersListsNeverReachALaterLogin() {
    GuiWorld world;
    HeldService service;
    world.context.service = service.Client();
    service.SetLoginAnswer("alice", "NO PWD");
    service.Hold(Op::LoginCheck, "alice");
    service.Hold(Op::FavoriteList, "alice");

    frmLogin form(world.context);
    form.ReadListsAhead();
    form.show();
    // Alice's password is wrong: nothing of her account was asked for.
    Submit(form, "alice");
    QTRY_VERIFY(service.Arrived("login_check alice"));
    service.Release(Op::LoginCheck, "alice");
    QTRY_COMPARE(world.prompts.messages.size(), std::size_t{1});
    QVERIFY(!service.Arrived("favorite_list alice 7"));

    // Bob logs in on the same form; his window shows his lists alone, also
    // once alice's favourites have arrived.
    Submit(form, "bob");
    QVERIFY(RequestsSettle(&form));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(Session().CurrentUserId, std::string("bob"));
    std::unique_ptr<frmMain> main = MainAfterLogin(world, form);
    QTRY_VERIFY_WITH_TIMEOUT(main->ListsLoaded(), 20000);
    QVERIFY(!service.Arrived("favorite_list alice 7"));

    QCOMPARE(Shown(*main), (QStringList{Ko("tabs 1 chosen cat8 밥 업무"), kRootLine,
                                        Ko("site21<root 밥의 사이트 1-")}));
    QCOMPARE(SiteList()->Count(), 1);
    QVERIFY(SiteList()->item("site9") == nullptr);
    QCOMPARE(service.Count("favorite_list bob 8"), 1);
}

// Through the session controller: a login, a logout, another user's login;
// each window shows its own user's lists, read once beside the login.
void ListsAheadTest::eachSessionShowsItsOwnUsersLists() {
    GuiWorld world;
    HeldService service;
    world.context.service = service.Client();
    int programEnds = 0;
    SessionController sessions(world.context, [&programEnds] { ++programEnds; });
    auto logIn = [](const QString& id) {
        WhenModal([id](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            Submit(*login, id);
        });
    };

    logIn("alice");
    QVERIFY(Finish(sessions.ShowLoginAndMain()));
    QTRY_VERIFY_WITH_TIMEOUT(sessions.MainWindow()->ListsLoaded(), 20000);
    QCOMPARE(Shown(*sessions.MainWindow()).first(), Ko("tabs 2 chosen cat7 앨리스 업무"));

    logIn("bob");
    sessions.Logout();
    QTRY_COMPARE(Session().CurrentUserId, std::string("bob"));
    QCOMPARE(programEnds, 0);
    QTRY_VERIFY_WITH_TIMEOUT(sessions.MainWindow()->ListsLoaded(), 20000);
    QCOMPARE(Shown(*sessions.MainWindow()),
             (QStringList{Ko("tabs 1 chosen cat8 밥 업무"), kRootLine,
                          Ko("site21<root 밥의 사이트 1-")}));
    for (const char* user : {"alice", "bob"}) {
        QCOMPARE(service.Count(QString("get_category_list ") + user), 1);
        QCOMPARE(service.Count(QString("favorite_list ") + user + (user[0] == 'a' ? " 7" : " 8")),
                 1);
    }
}

// The category a login showed first is kept beside favorite.ini; the next
// login of the same id asks for its list beside the category list, in the
// same round trip, and the window shows it without asking again.
void ListsAheadTest::aLaterLoginAsksTheCategoryShownFirstBesideTheCategoryList() {
    GuiWorld world;
    HeldService service;
    world.context.service = service.Client();
    // Spoken to over HTTP/2, where the guess costs no connection of its own.
    world.context.service.SetOneConnectionQuery([] { return true; });
    const std::filesystem::path kept =
        world.context.settingsFile.parent_path() / kFirstCategoryFileName;
    auto logIn = [&] {
        auto form = std::make_unique<frmLogin>(world.context);
        form->ReadListsAhead();
        form->show();
        Submit(*form, "alice");
        return form;
    };

    std::unique_ptr<frmLogin> first = logIn();
    QTRY_VERIFY(service.Arrived("answered favorite_list alice"));
    std::unique_ptr<frmMain> main = MainAfterLogin(world, *first);
    QTRY_VERIFY_WITH_TIMEOUT(main->ListsLoaded(), 20000);
    main.reset();
    first.reset();
    QCOMPARE(LoadFirstCategory(kept, std::string(kScriptedBaseUrl), "alice"),
             std::optional<std::int32_t>(7));
    QCOMPARE(service.Count("favorite_list alice 7"), 1);

    service.Hold(Op::GetCategoryList, "alice");
    std::unique_ptr<frmLogin> second = logIn();
    // Asked while the category list is still on its way.
    QTRY_COMPARE(service.Count("favorite_list alice 7"), 2);
    QCOMPARE(service.Count("answered get_category_list alice"), 1);
    service.Release(Op::GetCategoryList, "alice");
    main = MainAfterLogin(world, *second);
    QTRY_VERIFY_WITH_TIMEOUT(main->ListsLoaded(), 20000);
    QCOMPARE(Shown(*main).first(), Ko("tabs 2 chosen cat7 앨리스 업무"));
    QCOMPARE(service.Count("favorite_list alice 7"), 2);
    QCOMPARE(service.Count("get_category_list alice"), 2);
}

// While the login form waits, a small read now and then keeps the
// connection in use: one at a time, and none once the form has gone.
void ListsAheadTest::theConnectionIsKeptInUseWhileTheFormWaits() {
    struct Reads {
        std::mutex mutex;
        std::condition_variable released;
        bool hold = true;
        int count = 0;
    };
    auto reads = std::make_shared<Reads>();
    const ServiceClient client(std::string(kScriptedBaseUrl), [reads](const std::string& url) {
        std::unique_lock lock(reads->mutex);
        if (url.ends_with("version.dat"))
            ++reads->count;
        reads->released.wait(lock, [&] { return !reads->hold; });
        return std::string("1.0.0");
    });
    auto count = [reads] {
        const std::lock_guard lock(reads->mutex);
        return reads->count;
    };
    auto form = std::make_unique<QWidget>();
    new ConnectionWarmth(form.get(), client, std::chrono::milliseconds(20));
    QTRY_COMPARE(count(), 1);
    QTest::qWait(200);  // ten intervals while the first read is held
    QCOMPARE(count(), 1);
    {
        const std::lock_guard lock(reads->mutex);
        reads->hold = false;
    }
    reads->released.notify_all();
    QTRY_VERIFY(count() >= 3);
    form.reset();
    const int atTheEnd = count();
    QTest::qWait(200);
    QVERIFY(count() <= atTheEnd + 1);  // at most one read already under way
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::ListsAheadTest)
#include "tst_lists_ahead.moc"
