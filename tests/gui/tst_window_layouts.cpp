// Every window laid out by its content: no text of a label or a button cut at
// the size the window is shown in, with the toolkit's font and with a larger
// one; captioned picture buttons as wide as their captions; windows that hold
// lists resizable with their size kept. Dialogs that block their owner can
// not be lost: no minimise button, and brought back in front when the owner
// is chosen.
#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "app/frm_config.h"
#include "app/frm_login.h"
#include "app/frm_new_user.h"
#include "app/frm_service_address.h"
#include "app/image_button.h"
#include "app/service_address_box.h"
#include "app/skinned_dialog.h"
#include "app/text_box.h"
#include "app/window_helpers.h"
#include "app_core/window_sizes.h"
#include "clipped_texts.h"
#include "gui_test_support.h"
#include "main/duplicate_sites_window.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "main/frm_search.h"
#include "main/import_failures_window.h"
#include "main/import_progress.h"
#include "main/import_source_chooser.h"
#include "main/kept_window_size.h"
#include "stub_server.h"

namespace fav::testing {

class WindowLayoutsTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noTextIsCut_data();
    void noTextIsCut();
    void theSettingsWindowShowsALongServiceNoteWhole();
    void captionButtonsAreAsWideAsTheirCaptions();
    void listWindowsAreResizableAndKeepTheirSize();
    void blockingDialogsHaveNoMinimiseButton();
    void aBlockingDialogComesBackWhenItsOwnerIsChosen();

private:
    QFont font_;
};

namespace {

// A window under test, with what it needs alive beside it.
struct Shown {
    std::unique_ptr<GuiWorld> world;
    std::unique_ptr<frmMain> main;
    std::unique_ptr<QWidget> window;
};

using Maker = std::function<void(Shown&)>;

QString LongText() {
    return Ko(
        "이 항목은 한 줄에 들어가지 않을 만큼 길게 적은 설명으로, 창이 좁으면 여러 줄로 "
        "나뉘어 보여야 하고 어느 글자도 잘리면 안 됩니다.");
}

void WithMain(Shown& shown) {
    shown.main = std::make_unique<frmMain>(shown.world->context);
}

const std::vector<std::pair<const char*, Maker>>& Makers() {
    static const std::vector<std::pair<const char*, Maker>> makers = {
        {"settings",
         [](Shown& s) { s.window = std::make_unique<frmConfig>(s.world->context, nullptr); }},
        {"login", [](Shown& s) { s.window = std::make_unique<frmLogin>(s.world->context); }},
        {"registration",
         [](Shown& s) { s.window = std::make_unique<frmNewUser>(s.world->context); }},
        {"service address",
         [](Shown& s) { s.window = std::make_unique<frmServiceAddress>(s.world->context); }},
        {"import source",
         [](Shown& s) {
             std::vector<BookmarkSource> found(1);
             found[0].label = "Chromium (Default) — " + LongText().toStdString();
             s.window = std::make_unique<frmImportSource>(
                 found, ImportTargetOffer{true, Ko("개인 / 아주 긴 이름의 폴더 / 그 아래 폴더")},
                 s.world->prompts, nullptr);
         }},
        {"import failures",
         [](Shown& s) {
             std::vector<ImportFailure> failures(1);
             failures[0].name = "사이트";
             failures[0].url = "http://example.test/" + std::string(200, 'a');
             s.window = std::make_unique<frmImportFailures>(failures, LongText(), s.world->prompts,
                                                            nullptr);
         }},
        {"import progress",
         [](Shown& s) { s.window = std::make_unique<frmImportProgress>(nullptr); }},
        {"main window",
         [](Shown& s) {
             WithMain(s);
             s.window.reset();
         }},
        {"site editor",
         [](Shown& s) {
             WithMain(s);
             s.window = std::make_unique<frmAddSite>(s.main->Parts());
         }},
        {"search",
         [](Shown& s) {
             WithMain(s);
             s.window = std::make_unique<frmSearch>(s.main->Parts());
         }},
        {"duplicate sites",
         [](Shown& s) {
             WithMain(s);
             s.window = std::make_unique<frmDuplicateSites>(s.main->Parts(), 1,
                                                            std::vector<DuplicateGroup>{});
         }},
    };
    return makers;
}

QWidget& Subject(Shown& shown) {
    return shown.window ? *shown.window : static_cast<QWidget&>(*shown.main);
}

}  // namespace

void WindowLayoutsTest::init() {
    font_ = QApplication::font();
}

void WindowLayoutsTest::cleanup() {
    QApplication::setFont(font_);
}

void WindowLayoutsTest::noTextIsCut_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("pointSize");
    for (std::size_t i = 0; i < Makers().size(); ++i) {
        for (const int points : {10, 15}) {
            const QByteArray name =
                QByteArray(Makers()[i].first) +
                (points == 10 ? QByteArray(", the skin's font") : QByteArray(", a larger font"));
            QTest::newRow(name.constData()) << static_cast<int>(i) << points;
        }
    }
}

void WindowLayoutsTest::noTextIsCut() {
    QFETCH(int, window);
    QFETCH(int, pointSize);
    // The program's own font (ApplySkin), then as a user with larger text
    // has it.
    QApplication::setFont(SkinFont(pointSize));
    Shown shown;
    shown.world = std::make_unique<GuiWorld>();
    Makers()[static_cast<std::size_t>(window)].second(shown);
    QWidget& subject = Subject(shown);
    subject.show();
    QVERIFY(QTest::qWaitForWindowExposed(&subject));
    QTRY_COMPARE(ClippedTexts(subject), QStringList());
}

void WindowLayoutsTest::theSettingsWindowShowsALongServiceNoteWhole() {
    QApplication::setFont(SkinFont(14));
    // Something answers at the address, but not the service: the longest
    // note the box shows, over several lines.
    StubServer other([](const std::string&) { return StubAnswer{200, "<html>hello</html>"}; });
    GuiWorld world;
    frmConfig form(world.context, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* note = Child<QLabel>(form, "lblServiceNote");
    auto* address = Child<TextBox>(form, "txtServiceUrl");
    address->selectAll();
    QTest::keyClicks(address, QString::fromStdString(other.baseUrl()));
    QTest::mouseClick(Child<QPushButton>(form, "cmdCheckService"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(note->text().contains(Ko("즐겨찾기 서비스가 아닙니다")), 10000);
    QTRY_COMPARE(ClippedTexts(form), QStringList());
    // Not resizable by the user: it follows its content.
    QCOMPARE(form.minimumSize(), form.maximumSize());
}

void WindowLayoutsTest::captionButtonsAreAsWideAsTheirCaptions() {
    const QFontMetrics metrics(SkinFont(10, true));
    const struct {
        const char* caption;
        int designed;
    } cases[] = {{"확인", 96},
                 {"저장된 목록 보기 (오프라인)", 96},
                 {"선택한 사이트 삭제", 60},
                 {"서비스에 로그인", 110}};
    for (const auto& c : cases) {
        const QString caption = Ko(c.caption);
        const QSize size = CaptionButtonSize(caption, c.designed, 32);
        QVERIFY2(size.width() >= metrics.horizontalAdvance(caption) + 8, c.caption);
        QVERIFY2(size.width() >= c.designed, c.caption);
        QCOMPARE(size.height(), 32);
        const ButtonPictures pictures = CaptionButtonPictures(caption, c.designed, 32);
        QCOMPARE(pictures.normal.deviceIndependentSize().toSize(), size);
        ImageButton button(pictures);
        QCOMPARE(button.size(), size);
    }
    // A caption that fits keeps the designed size.
    QCOMPARE(CaptionButtonSize(Ko("확인"), 96, 32), QSize(96, 32));
}

void WindowLayoutsTest::listWindowsAreResizableAndKeepTheirSize() {
    GuiWorld world;
    const std::filesystem::path sizes = WindowSizesFile(world.context);
    QVERIFY(!sizes.empty());
    {
        frmImportProgress window(nullptr);  // any skinned dialog will do
        KeepWindowSize(window, sizes, "test", QSize(300, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.UserResizable());
        QVERIFY(window.maximumWidth() > 5000);
        const QSize least = window.minimumSize();
        QVERIFY(least.width() >= 300 && least.height() >= 200);
        // Smaller than its content needs is refused; larger is kept.
        window.resize(50, 50);
        QCOMPARE(window.size(), least);
        window.resize(least + QSize(140, 90));
        QTRY_COMPARE(window.size(), least + QSize(140, 90));
        window.hide();
        const auto kept = LoadWindowSize(sizes, "test");
        QVERIFY(kept.has_value());
        QCOMPARE(QSize(kept->width, kept->height), least + QSize(140, 90));
    }
    frmImportProgress again(nullptr);
    KeepWindowSize(again, sizes, "test", QSize(300, 200));
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), again.minimumSize() + QSize(140, 90));
    QVERIFY(again.findChild<QWidget*>(QStringLiteral("gripSize")) != nullptr);

    // The windows that hold lists are the resizable ones; forms are not.
    frmMain main(world.context);
    frmSearch search(main.Parts());
    frmDuplicateSites duplicates(main.Parts(), 1, {});
    frmConfig settings(world.context, nullptr);
    QVERIFY(search.UserResizable());
    QVERIFY(duplicates.UserResizable());
    QVERIFY(!settings.UserResizable());
}

void WindowLayoutsTest::blockingDialogsHaveNoMinimiseButton() {
    GuiWorld world;
    QWidget owner;
    owner.setObjectName(QStringLiteral("frmMain"));
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // Shown over an owner it blocks: no "_".
    OwnedDialog<frmConfig> settings(world.context, &owner);
    Task<int> showing = AwaitAnswer(ShowDialog(*settings, &owner));
    QTRY_VERIFY(settings->isVisible());
    QVERIFY(!Child<ImageButton>(*settings, "imgMin")->isVisibleTo(settings.get()));
    QVERIFY(Child<ImageButton>(*settings, "imgClose")->isVisibleTo(settings.get()));
    settings->imgClose_Click();
    // A form on its own keeps it.
    frmLogin login(world.context);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QVERIFY(Child<ImageButton>(login, "imgMin")->isVisibleTo(&login));
}

void WindowLayoutsTest::aBlockingDialogComesBackWhenItsOwnerIsChosen() {
    GuiWorld world;
    QWidget owner;
    owner.setObjectName(QStringLiteral("frmMain"));
    owner.resize(300, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    OwnedDialog<frmConfig> settings(world.context, &owner);
    Task<int> showing = AwaitAnswer(ShowDialog(*settings, &owner));
    QTRY_VERIFY(settings->isActiveWindow());
    // Minimised by the desktop (its own key, a task bar), then the owner
    // chosen: the dialog is back in front, the owner still blocked.
    settings->showMinimized();
    owner.activateWindow();
    QTRY_VERIFY(!settings->isMinimized());
    QTRY_VERIFY(settings->isActiveWindow());
    // The same when it went behind and the owner was clicked.
    owner.activateWindow();
    QTRY_VERIFY(settings->isActiveWindow());
    settings->imgClose_Click();
    // Closed, the owner stays where the user put it.
    owner.activateWindow();
    QTRY_VERIFY(owner.isActiveWindow());
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::WindowLayoutsTest)
#include "tst_window_layouts.moc"
