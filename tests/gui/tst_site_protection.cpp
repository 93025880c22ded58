// The protection password through the main window against favorite-server:
// set from the settings command, every stored password sealed; asked once a
// session when a protected password is needed, a wrong one refused with
// nothing filled; removed again, the passwords plain as before.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/frm_config.h"
#include "app/frm_login.h"
#include "app/password_dialog.h"
#include "app/protection_follow.h"
#include "app/site_protection.h"
#include "app/text_box.h"
#include "gui_test_support.h"
#include "idle_session.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "main/protection_change.h"
#include "main/site_editor_launch.h"
#include "main/tree_clipboard.h"
#include "model/favorite_list.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/cipher.h"
#include "service/protection_request.h"
#include "service/request_wrappers.h"
#include "trigger_action.h"
#include "vault/protection_check.h"
#include "vault/protection_key.h"
#include "vault/protection_keys.h"
#include "vault/site_seal.h"

namespace fav::testing {

namespace {

Task<void> FollowAndNote(QWidget* window, AppContext* context, AccountProtection state,
                         bool* ended) {
    Task<void> following = FollowServiceProtection(window, *context, std::move(state));
    co_await following;
    *ended = true;
}

// The auto-login's way: `handed` gets what the login would be handed.
Task<void> OpenAndNote(QWidget* window, AppContext* context, siteinfo site,
                       std::optional<std::string>* handed, bool* ended) {
    Task<void> opening = WithOpenedPassword(window, *context, std::move(site),
                                            [handed](const siteinfo& s) { *handed = s.loginpwd; });
    co_await opening;
    *ended = true;
}

}  // namespace

class SiteProtectionTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingItSealsEveryStoredPassword();
    void askedOnceASessionAndAWrongPasswordFillsNothing();
    void removingItBringsThePlainPasswordsBack();
    void theEditorKeepsAPasswordItCouldNotOpen();
    void aPasteKeepsTheSealedForm();
    void theKeyIsGoneAfterALogout();
    void aShortNewPasswordIsRefused();
    void aPasswordMovedToAnotherHostIsRefused();
    void movingASiteToAnotherHostAsksFirst_data();
    void movingASiteToAnotherHostAsksFirst();
    void aKeyChangedElsewhereIsAskedForBeforeSealing();
    void changingAsksTheCurrentPasswordFirstAndAgainAfterAWrongOne_data();
    void changingAsksTheCurrentPasswordFirstAndAgainAfterAWrongOne();
    void showingAPasswordAsksTheProtectionPasswordInASmallBox_data();
    void showingAPasswordAsksTheProtectionPasswordInASmallBox();
    void passwordBoxTabsThroughBothBoxesBeforeTheButtons();
    void aReSealingThatChangedNothingSaysSo();

private:
    // Sets the protection password "보호 비밀번호 1" through the settings command and
    // waits for its summary.
    void TurnOn();
    void WaitForSummary(std::size_t messages) {
        QTRY_VERIFY_WITH_TIMEOUT(world_->prompts.messages.size() >= messages, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!main_->Requests().Busy(), 20000);
    }
    // Every stored login password of the category, as the service keeps it
    // under the protocol's cipher.
    std::map<std::int32_t, std::string> StoredPasswords() const {
        const FavoriteList list =
            ParseFavoriteList(direct_.Call(Op::FavoriteList, {std::to_string(category_)}), false);
        std::map<std::int32_t, std::string> out;
        for (const auto& site : *list.sites) {
            if (!site->loginpwd.empty())
                out[site->idx] = site->loginpwd;
        }
        return out;
    }
    // Runs the auto-login's opening of the site's password; what the login
    // would have been handed, or none.
    std::optional<std::string> OpenForLogin(std::int32_t idx) {
        std::optional<std::string> handed;
        bool ended = false;
        const auto site = SiteList()->item("site" + std::to_string(idx));
        Detach(OpenAndNote(main_.get(), &world_->context, *site, &handed, &ended));
        // A wait that fails gives none, which the caller's check shows.
        if (!QTest::qWaitFor([&] { return ended || !world_->prompts.messages.empty(); }, 60000) ||
            !QTest::qWaitFor([&] { return !main_->Requests().Busy(); }, 20000))
            return std::nullopt;
        return handed;
    }

    // A stored value opened with the session's keys at its site's place.
    std::string OpenStored(std::int32_t idx, const std::string& text) const {
        return SessionProtectionKeys().Open(SessionSealPlace(url_.at(idx)), text).plain;
    }

    ReferenceServer server_;
    std::string baseUrl_;
    ServiceClient direct_{"", &HttpGet};
    std::unique_ptr<GuiWorld> world_;
    std::unique_ptr<frmMain> main_;
    std::int32_t category_ = 0;
    std::map<std::int32_t, std::string> plain_;
    std::map<std::int32_t, std::string> url_;
    int user_ = 0;
};

void SiteProtectionTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
    direct_ = ServiceClient(baseUrl_, &HttpGet);
}

void SiteProtectionTest::cleanupTestCase() {
    server_.Stop();
}

void SiteProtectionTest::init() {
    world_ = std::make_unique<GuiWorld>();
    world_->context.service = JobServiceClient(baseUrl_);
    SessionProtectionKeys().Clear();
    QVERIFY(RegisterAndLogIn(baseUrl_, "guard" + std::to_string(++user_)));
    category_ = AddCategoryNamed(direct_, "은행");
    QVERIFY(category_ > 0);
    const std::int32_t folder = StoreFolder(direct_, category_, 0, "카드");
    plain_.clear();
    url_.clear();
    const std::int32_t kb =
        StoreSite(direct_, category_, 0, "국민", "https://kb.example/", "", "hong", "비밀 1");
    plain_[kb] = "비밀 1";
    url_[kb] = "https://kb.example/";
    const std::int32_t sh =
        StoreSite(direct_, category_, folder, "신한", "https://sh.example/", "", "hong", "pw two");
    plain_[sh] = "pw two";
    url_[sh] = "https://sh.example/";
    QVERIFY(StoreSite(direct_, category_, 0, "은행 소식", "https://news.example/") > 0);
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(main_->ListsLoaded(), 10000);
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), category_);
}

void SiteProtectionTest::cleanup() {
    main_.reset();
    world_.reset();
    SiteList().reset();
    SessionProtectionKeys().Clear();
}

void SiteProtectionTest::TurnOn() {
    world_->prompts.yesNoAnswers = {true};
    world_->prompts.passwordAnswers = {Ko("보호 비밀번호 1")};
    const std::size_t before = world_->prompts.messages.size();
    RunProtectionChange(main_->Parts(), ProtectionChange::SetOrChange);
    WaitForSummary(before + 1);
}

void SiteProtectionTest::settingItSealsEveryStoredPassword() {
    TurnOn();
    // The warning came first, and the new password was asked twice.
    QVERIFY(world_->prompts.questions.front().contains(Ko("잊으면")));
    QCOMPARE(world_->prompts.passwordConfirms, std::vector<bool>{true});
    QVERIFY2(world_->prompts.Only().text.contains(Ko("설정했습니다")),
             qPrintable(world_->prompts.Only().text));
    QCOMPARE(SessionProtectionKeys().Count(), 1u);

    const auto stored = StoredPasswords();
    QCOMPARE(stored.size(), plain_.size());
    for (const auto& [idx, text] : stored) {
        QVERIFY2(IsSealed(text), text.c_str());
        QCOMPARE(OpenStored(idx, text), plain_[idx]);
    }
    // The shown category was read again: its records hold the sealed form.
    for (const auto& [idx, text] : plain_)
        QVERIFY(IsSealed(SiteList()->item("site" + std::to_string(idx))->loginpwd));
}

void SiteProtectionTest::askedOnceASessionAndAWrongPasswordFillsNothing() {
    TurnOn();
    SessionProtectionKeys().Clear();  // as the next session begins
    world_->prompts.Clear();
    world_->prompts.questions.clear();
    const std::int32_t first = plain_.begin()->first;

    world_->prompts.passwordAnswers = {Ko("보호 비밀번호 2")};
    QCOMPARE(OpenForLogin(first), std::nullopt);
    QCOMPARE(world_->prompts.Only().text, Ko(kWrongProtectionPassword));
    QVERIFY(SessionProtectionKeys().Empty());

    world_->prompts.Clear();
    world_->prompts.passwordAnswers = {Ko("보호 비밀번호 1")};
    QCOMPARE(OpenForLogin(first), std::optional(plain_[first]));
    QVERIFY(world_->prompts.messages.empty());
    QCOMPARE(world_->prompts.questions.size(), std::size_t{2});
    // The key is kept for the session: the next site asks nothing.
    const std::int32_t second = std::next(plain_.begin())->first;
    QCOMPARE(OpenForLogin(second), std::optional(plain_[second]));
    QCOMPARE(world_->prompts.questions.size(), std::size_t{2});
    QCOMPARE(world_->prompts.unanswered, 0);
}

void SiteProtectionTest::removingItBringsThePlainPasswordsBack() {
    TurnOn();
    world_->prompts.Clear();
    world_->prompts.yesNoAnswers = {true};
    // Known to this session or not, the current one is asked before it goes.
    world_->prompts.passwordAnswers = {Ko("보호 비밀번호 1")};
    RunProtectionChange(main_->Parts(), ProtectionChange::Remove);
    WaitForSummary(1);
    QCOMPARE(world_->prompts.unanswered, 0);
    QVERIFY2(world_->prompts.Only().text.contains(Ko("해제했습니다")),
             qPrintable(world_->prompts.Only().text));
    QCOMPARE(StoredPasswords(), plain_);
    QVERIFY(SessionProtectionKeys().Empty());
}

// A wrong protection password in the site editor: nothing is filled, the
// password boxes stay locked, and the save stores the sealed password back
// exactly as it was beside the changed name.
void SiteProtectionTest::theEditorKeepsAPasswordItCouldNotOpen() {
    TurnOn();
    SessionProtectionKeys().Clear();  // as the next session begins
    world_->prompts.Clear();
    const auto before = StoredPasswords();
    const std::int32_t idx = plain_.begin()->first;
    const QString key = QStringLiteral("site%1").arg(idx);
    world_->prompts.passwordAnswers = {Ko("틀린 비밀번호")};
    bool shown = false;
    QString typed;
    bool locked = false;
    ModalWait wait = WhenModal([&](QWidget* modal) {
        auto* editor = qobject_cast<frmAddSite*>(modal);
        if (editor == nullptr) {
            modal->close();
            return;
        }
        shown = true;
        auto* pwd = editor->findChild<TextBox*>(QStringLiteral("txtPwd"));
        typed = pwd->Text();
        locked = pwd->isReadOnly();
        editor->findChild<QComboBox*>(QStringLiteral("cmbSiteName"))->setEditText(Ko("국민 은행"));
        editor->imgOK_Click();
    });
    OpenSiteEditor(main_->Parts(), main_->Favorites()->tvList()->Node(key), key);
    QTRY_VERIFY_WITH_TIMEOUT(shown, 60000);
    wait.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        QApplication::activeModalWidget() == nullptr && !main_->Requests().Busy(), 20000);
    QCOMPARE(world_->prompts.Only().text, Ko(kWrongProtectionPassword));
    QVERIFY(typed.isEmpty());
    QVERIFY(locked);
    QCOMPARE(StoredPasswords(), before);
    QCOMPARE(SiteList()->item(key.toStdString())->sitename,
             std::string(Ko("국민 은행").toStdString()));
}

// A copy pasted within the account carries the sealed text as it is: no
// password goes out in plain, and the copy opens with the same key.
void SiteProtectionTest::aPasteKeepsTheSealedForm() {
    TurnOn();
    const auto before = StoredPasswords();
    const std::int32_t copied = plain_.begin()->first;
    FavoritesTreeView* tree = main_->Favorites()->tvList();
    main_->ItemClick(tree->Node(QStringLiteral("site%1").arg(copied)));
    main_->Clipboard().Copy();
    main_->ItemClick(tree->Node(QStringLiteral("root")));
    main_->Clipboard().Paste();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Requests().Busy(), 20000);
    const auto after = StoredPasswords();
    QCOMPARE(after.size(), before.size() + 1);
    for (const auto& [idx, text] : after) {
        if (before.contains(idx))
            continue;
        QCOMPARE(text, before.at(copied));
        QCOMPARE(OpenStored(copied, text), plain_[copied]);
    }
}

// The logout command ends the session as the idle logout does: the key the
// session held is dropped, and with its last holder its guarded memory.
void SiteProtectionTest::theKeyIsGoneAfterALogout() {
    main_.reset();
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QVERIFY(RequestsSettle(program.Main()));
    std::weak_ptr<const GuardedKey> held;
    {
        auto key = std::make_shared<GuardedKey>();
        held = key;
        SessionProtectionKeys().Add(std::move(key));
    }
    QVERIFY(!held.expired());
    WhenLoginForm([&](frmLogin* login) {
        QVERIFY(SessionProtectionKeys().Empty());
        LogInAs(login, "bob");
    });
    QVERIFY(TriggerAction(*program.Main(), "mnuLogout"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(Session().CurrentUserId), QString("bob"),
                              5000);
    QVERIFY(held.expired());
    program.Main()->mnuExit_Click();
}

// One character, then seven: refused with the hint and asked again; the
// eighth character is taken.
void SiteProtectionTest::aShortNewPasswordIsRefused() {
    world_->prompts.yesNoAnswers = {true};
    world_->prompts.passwordAnswers = {Ko("a"), Ko("보호비밀번호1"), Ko("보호 비밀번호 1")};
    RunProtectionChange(main_->Parts(), ProtectionChange::SetOrChange);
    WaitForSummary(3);
    QCOMPARE(world_->prompts.passwordConfirms, (std::vector<bool>{true, true, true}));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(world_->prompts.messages[i].text.contains(Ko("8자 이상")),
                 qPrintable(world_->prompts.messages[i].text));
    QVERIFY(world_->prompts.messages[2].text.contains(Ko("설정했습니다")));
}

// The operator copies a protected password into another site's record: the
// auto-login opens nothing there and says why, naming the host it would go to.
void SiteProtectionTest::aPasswordMovedToAnotherHostIsRefused() {
    TurnOn();
    const auto stored = StoredPasswords();
    const std::int32_t from = plain_.begin()->first;
    const std::int32_t to = std::next(plain_.begin())->first;
    const auto target = SiteList()->item("site" + std::to_string(to));
    QVERIFY(EditSite(direct_, to, category_, target->folder_idx,
                     SiteCipherTexts{EncryptText(target->sitename), EncryptText(target->url), "",
                                     EncryptText(target->loginid), EncryptText(stored.at(from))}));
    Detach(main_->Favorites()->Reload(category_));
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Requests().Busy(), 20000);
    world_->prompts.Clear();
    QCOMPARE(OpenForLogin(to), std::nullopt);
    QVERIFY2(world_->prompts.Only().text.contains(Ko("다른 사이트나 다른 주소")),
             qPrintable(world_->prompts.Only().text));
    QVERIFY(world_->prompts.Only().text.contains(QStringLiteral("sh.example")));
    // Where it belongs it still opens.
    world_->prompts.Clear();
    QCOMPARE(OpenForLogin(from), std::optional(plain_[from]));
}

void SiteProtectionTest::movingASiteToAnotherHostAsksFirst_data() {
    QTest::addColumn<bool>("agreed");
    QTest::newRow("declined") << false;
    QTest::newRow("agreed") << true;
}

// The editor moves a protected site to another host: asked first; declined,
// nothing is stored; agreed, the password is sealed again for the new host
// alone.
void SiteProtectionTest::movingASiteToAnotherHostAsksFirst() {
    QFETCH(bool, agreed);
    TurnOn();
    world_->prompts.Clear();
    world_->prompts.questions.clear();
    const auto before = StoredPasswords();
    const std::int32_t idx = plain_.begin()->first;
    const QString key = QStringLiteral("site%1").arg(idx);
    world_->prompts.yesNoAnswers = {agreed};
    bool shown = false;
    ModalWait wait = WhenModal([&](QWidget* modal) {
        auto* editor = qobject_cast<frmAddSite*>(modal);
        if (editor == nullptr) {
            modal->close();
            return;
        }
        shown = true;
        editor->findChild<QComboBox*>(QStringLiteral("cmbUrl"))
            ->setEditText(QStringLiteral("https://other.example/login"));
        editor->imgOK_Click();
        if (!agreed)
            QTimer::singleShot(0, editor, [editor] { editor->close(); });
    });
    OpenSiteEditor(main_->Parts(), main_->Favorites()->tvList()->Node(key), key);
    QTRY_VERIFY_WITH_TIMEOUT(shown, 60000);
    wait.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        QApplication::activeModalWidget() == nullptr && !main_->Requests().Busy(), 20000);
    QCOMPARE(world_->prompts.questions.size(), std::size_t{1});
    QVERIFY2(world_->prompts.questions.front().contains(QStringLiteral("kb.example")) &&
                 world_->prompts.questions.front().contains(QStringLiteral("other.example")),
             qPrintable(world_->prompts.questions.front()));
    const auto after = StoredPasswords();
    if (!agreed) {
        QCOMPARE(after, before);
        return;
    }
    const std::string moved = after.at(idx);
    QVERIFY(moved != before.at(idx));
    const ProtectionKeys& keys = SessionProtectionKeys();
    QCOMPARE(keys.Open(SessionSealPlace("https://other.example/login"), moved).plain, plain_[idx]);
    QCOMPARE(keys.Open(SessionSealPlace("https://kb.example/"), moved).status,
             SealOpening::OtherPlace);
}

// Another computer changed the protection password: this one asks for the
// current one at once, takes only the one the service's check names, and
// seals with no key until then.
void SiteProtectionTest::aKeyChangedElsewhereIsAskedForBeforeSealing() {
    TurnOn();
    const auto current = SessionProtectionKeys().Sealing();
    QVERIFY(current);
    SessionProtectionKeys().SetServiceCheck(ProtectionCheckOf(*current), 1);
    const auto changed = DeriveProtectionKey("보호 비밀번호 2", baseUrl_, Session().CurrentUserId);
    const AccountProtection elsewhere{2, ProtectionCheckOf(*changed)};
    world_->prompts.Clear();
    world_->prompts.questions.clear();

    // The old password is not the current one.
    world_->prompts.passwordAnswers = {Ko("보호 비밀번호 1")};
    bool ended = false;
    Detach(FollowAndNote(main_.get(), &world_->context, elsewhere, &ended));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    QCOMPARE(world_->prompts.questions.size(), std::size_t{1});
    QVERIFY(world_->prompts.questions.front().contains(Ko("다른 PC")));
    QCOMPARE(world_->prompts.Only().text, Ko(kWrongProtectionPassword));
    QCOMPARE(SessionProtectionKeys().Sealing(), nullptr);
    QVERIFY(ProtectionInUse());
    // The same state read again asks nothing more.
    ended = false;
    Detach(FollowAndNote(main_.get(), &world_->context, elsewhere, &ended));
    QTRY_VERIFY(ended);
    QCOMPARE(world_->prompts.questions.size(), std::size_t{1});

    SessionProtectionKeys().SetServiceCheck(ProtectionCheckOf(*current), 1);
    world_->prompts.Clear();
    world_->prompts.passwordAnswers = {Ko("보호 비밀번호 2")};
    ended = false;
    Detach(FollowAndNote(main_.get(), &world_->context, elsewhere, &ended));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    QVERIFY(world_->prompts.messages.empty());
    QVERIFY(SessionProtectionKeys().Sealing());
    QVERIFY(SessionProtectionKeys().Sealing()->SameAs(*changed));
    // The old key still opens what it sealed.
    const std::int32_t first = plain_.begin()->first;
    QCOMPARE(OpenStored(first, StoredPasswords().at(first)), plain_[first]);
}

// Changing the protection password proves the current one first (also
// when this session knows it), asks again after a wrong one, gives up after
// the third; only then is the new one asked. The re-sealing's window is
// named for what it does, not as the import's.
void SiteProtectionTest::changingAsksTheCurrentPasswordFirstAndAgainAfterAWrongOne_data() {
    QTest::addColumn<QStringList>("currentAnswers");
    QTest::addColumn<bool>("changed");
    QTest::newRow("right at once") << QStringList{Ko("보호 비밀번호 1")} << true;
    QTest::newRow("right after a wrong one")
        << QStringList{Ko("틀린 비밀번호"), Ko("보호 비밀번호 1")} << true;
    QTest::newRow("wrong three times")
        << QStringList{Ko("틀린 1"), Ko("틀린 2"), Ko("틀린 3")} << false;
    QTest::newRow("cancelled") << QStringList{QString()} << false;
}

void SiteProtectionTest::changingAsksTheCurrentPasswordFirstAndAgainAfterAWrongOne() {
    QFETCH(QStringList, currentAnswers);
    QFETCH(bool, changed);
    TurnOn();
    const auto before = StoredPasswords();
    world_->prompts.Clear();
    world_->prompts.questions.clear();
    world_->prompts.passwordConfirms.clear();
    world_->prompts.yesNoAnswers = {true};
    world_->prompts.passwordAnswers.assign(currentAnswers.begin(), currentAnswers.end());
    if (changed)
        world_->prompts.passwordAnswers.push_back(Ko("보호 비밀번호 2"));
    QStringList progressNames;
    QTimer watch;
    watch.setInterval(2);
    connect(&watch, &QTimer::timeout, this, [&progressNames] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->inherits("fav::frmImportProgress") &&
                !progressNames.contains(top->accessibleName()))
                progressNames << top->accessibleName() << top->windowTitle();
        }
    });
    watch.start();
    RunProtectionChange(main_->Parts(), ProtectionChange::SetOrChange);
    const bool tries = currentAnswers.size() == 3;
    if (changed || tries)
        WaitForSummary(1);
    else
        QTRY_VERIFY_WITH_TIMEOUT(world_->prompts.passwordAnswers.empty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Requests().Busy(), 20000);
    watch.stop();

    const auto& questions = world_->prompts.questions;
    QVERIFY(questions.front().contains(Ko("잊으면")));
    QVERIFY2(questions.at(1).contains(Ko("지금의 보호 비밀번호")), qPrintable(questions.at(1)));
    for (int i = 1; i < currentAnswers.size(); ++i)
        QVERIFY2(questions.at(1 + i).contains(Ko("맞지 않습니다. 다시 입력해 주세요")),
                 qPrintable(questions.at(1 + i)));
    std::vector<bool> confirms(currentAnswers.size(), false);
    if (changed)
        confirms.push_back(true);  // the new one, asked twice, comes last
    QCOMPARE(world_->prompts.passwordConfirms, confirms);
    QCOMPARE(world_->prompts.unanswered, 0);
    if (!changed) {
        QCOMPARE(StoredPasswords(), before);
        QVERIFY(progressNames.isEmpty());
        if (tries) {
            QVERIFY2(world_->prompts.Only().text.contains(Ko("3번 맞지 않았습니다")),
                     qPrintable(world_->prompts.Only().text));
        } else {
            QVERIFY(world_->prompts.messages.empty());
        }
        return;
    }
    QVERIFY2(world_->prompts.Only().text.contains(Ko("설정했습니다")),
             qPrintable(world_->prompts.Only().text));
    const auto changedKey =
        DeriveProtectionKey("보호 비밀번호 2", baseUrl_, Session().CurrentUserId);
    QVERIFY(SessionProtectionKeys().Sealing()->SameAs(*changedKey));
    for (const auto& [idx, text] : StoredPasswords()) {
        QVERIFY(text != before.at(idx));
        QCOMPARE(OpenStored(idx, text), plain_[idx]);
    }
    QVERIFY(!progressNames.isEmpty());
    QVERIFY2(!progressNames.join(' ').contains(Ko("가져오기")),
             qPrintable(progressNames.join(',')));
    QVERIFY(progressNames.contains(Ko("사이트 비밀번호 보호")));
}

// "비밀번호 보기" on a protected account asks the protection password in a
// box of its own, not the login window with its banner; a wrong one three
// times or a cancel shows nothing.
void SiteProtectionTest::showingAPasswordAsksTheProtectionPasswordInASmallBox_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("shown");
    QTest::newRow("right") << QStringList{Ko("보호 비밀번호 1")} << true;
    QTest::newRow("wrong, then right")
        << QStringList{Ko("틀린 비밀번호"), Ko("보호 비밀번호 1")} << true;
    QTest::newRow("wrong three times")
        << QStringList{Ko("틀린 1"), Ko("틀린 2"), Ko("틀린 3")} << false;
    QTest::newRow("cancelled") << QStringList{QString()} << false;
}

void SiteProtectionTest::showingAPasswordAsksTheProtectionPasswordInASmallBox() {
    QFETCH(QStringList, answers);
    QFETCH(bool, shown);
    TurnOn();
    world_->prompts.Clear();
    world_->prompts.questions.clear();
    const std::int32_t idx = plain_.begin()->first;
    const QString key = QStringLiteral("site%1").arg(idx);
    bool done = false;
    bool loginFormSeen = false;
    QChar passwordChar = QLatin1Char('?');
    QString typed;
    ModalWait wait = WhenModal([&](QWidget* modal) {
        auto* editor = qobject_cast<frmAddSite*>(modal);
        if (editor == nullptr) {
            loginFormSeen = loginFormSeen || qobject_cast<frmLogin*>(modal) != nullptr;
            modal->close();
            return;
        }
        world_->prompts.passwordAnswers.assign(answers.begin(), answers.end());
        auto* show = editor->findChild<QCheckBox*>(QStringLiteral("chkShowPwd"));
        show->click();
        QTRY_VERIFY_WITH_TIMEOUT(world_->prompts.passwordAnswers.empty(), 30000);
        auto* pwd = editor->findChild<TextBox*>(QStringLiteral("txtPwd"));
        // The box ticks at the click; it stays ticked only once proven.
        QTRY_VERIFY_WITH_TIMEOUT((shown ? pwd->PasswordChar().isNull() : !show->isChecked()),
                                 30000);
        QTest::qWait(50);
        QCOMPARE(show->isChecked(), shown);
        passwordChar = pwd->PasswordChar();
        typed = pwd->Text();
        loginFormSeen = loginFormSeen || editor->findChild<frmLogin*>() != nullptr;
        editor->close();
        done = true;
    });
    OpenSiteEditor(main_->Parts(), main_->Favorites()->tvList()->Node(key), key);
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    wait.Stop();
    QVERIFY(!loginFormSeen);
    QCOMPARE(world_->prompts.questions.size(), std::size_t(answers.size()));
    QVERIFY2(world_->prompts.questions.front().contains(Ko("보호 비밀번호를 입력해 주세요")),
             qPrintable(world_->prompts.questions.front()));
    QCOMPARE(passwordChar, shown ? QChar() : QLatin1Char('*'));
    QCOMPARE(typed, QString::fromStdString(plain_[idx]));
    QCOMPARE(world_->prompts.unanswered, 0);
}

// Tab goes from the password to its confirmation, then to the buttons: typing
// both and pressing Enter sets it instead of cancelling.
void SiteProtectionTest::passwordBoxTabsThroughBothBoxesBeforeTheButtons() {
    for (const bool confirm : {true, false}) {
        PasswordDialog box(Ko("새 보호 비밀번호"), confirm, nullptr);
        box.show();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        auto* first = box.findChild<QLineEdit*>(QStringLiteral("txtProtectionPassword"));
        auto* second = box.findChild<QLineEdit*>(QStringLiteral("txtProtectionPasswordCheck"));
        auto* buttons = box.findChild<QDialogButtonBox*>();
        first->setFocus();
        QTest::keyClicks(first, QStringLiteral("protect-pass-9"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (confirm) {
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(second));
            QTest::keyClicks(second, QStringLiteral("protect-pass-9"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(buttons->button(QDialogButtonBox::Ok)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(buttons->button(QDialogButtonBox::Cancel)));
        (confirm ? second : first)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QCOMPARE(box.Password(), QStringLiteral("protect-pass-9"));
    }
}

// Every stored password is sealed under a protection password the user does
// not give: the change stores none of them, and says so instead of "some".
void SiteProtectionTest::aReSealingThatChangedNothingSaysSo() {
    TurnOn();
    const auto before = StoredPasswords();
    // Another computer set another protection password without re-sealing.
    const auto other = DeriveProtectionKey("보호 비밀번호 2", baseUrl_, Session().CurrentUserId);
    QCOMPARE(SetProtectionCheck(direct_, Session().CurrentUserId, ProtectionCheckOf(*other),
                                std::nullopt),
             SetProtectionOutcome::Stored);
    SessionProtectionKeys().Clear();  // as the next session begins
    SessionProtectionKeys().SetServiceCheck(ProtectionCheckOf(*other),
                                            std::numeric_limits<std::int32_t>::max());
    world_->prompts.Clear();
    world_->prompts.questions.clear();
    world_->prompts.yesNoAnswers = {true};
    // The current one, the new one; the earlier one that sealed the stored
    // passwords is not given.
    world_->prompts.passwordAnswers = {Ko("보호 비밀번호 2"), Ko("보호 비밀번호 3"), QString()};
    RunProtectionChange(main_->Parts(), ProtectionChange::SetOrChange);
    WaitForSummary(1);
    QCOMPARE(world_->prompts.unanswered, 0);
    const QString summary = world_->prompts.messages.front().text;
    QVERIFY2(summary.startsWith(Ko("비밀번호를 하나도 바꾸지 못했습니다.")), qPrintable(summary));
    QVERIFY(!summary.contains(Ko("일부 비밀번호를 바꾸지 못했습니다")));
    QVERIFY(summary.contains(Ko("바꾼 비밀번호: 0개")));
    QCOMPARE(StoredPasswords(), before);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::SiteProtectionTest)
#include "tst_site_protection.moc"
