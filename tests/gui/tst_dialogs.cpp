// What every dialog of the client does: it opens centred over its owner (or
// the screen), inside the screen; a message without an owner stays above all
// windows; Qt's own texts in them are Korean.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "accessibility_walk.h"
#include "app/frm_new_user.h"
#include "app/korean_file_details.h"
#include "app/prompts.h"
#include "app/qt_korean.h"
#include "app/text_box.h"
#include "app/window_helpers.h"
#include "gui_test_support.h"

namespace fav::testing {

class DialogsTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTextsAreKorean();
    void formsOpenCentredOverTheirOwner();
    void messagesOpenCentredAndWithoutOwnerOnTop();
    void aDialogStaysOnTheScreen();
    void aShortMessageKeepsItsTitleWhole();
    void anAnsweredMessageStaysUpUntilItsCallerClosesIt();
    void aQuestionTakesBackTheFocusItsOwnerGotAfterItShowed();
    void fileDialogShowsSizesAndDatesInKorean();
};

namespace {

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Runs `check` on the modal dialog once it is up, then closes it.
void CheckModal(std::function<void(QWidget*)> check) {
    WhenModal([check = std::move(check)](QWidget* modal) {
        check(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(QMessageBox::Ok)->click();
        else
            modal->close();
    });
}

bool CentredOver(const QRect& dialog, const QRect& over) {
    const QPoint off = dialog.center() - over.center();
    return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
}

}  // namespace

void DialogsTest::initTestCase() {
    QVERIFY2(InstallQtKoreanTexts(*qApp), "qtbase_ko.qm from qt6-translations-l10n");
}

void DialogsTest::qtTextsAreKorean() {
    QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), Ko("확인"));

    // The context menu of a text box: undo, copy, paste, select all.
    TextBox text;
    std::unique_ptr<QMenu> menu(text.createStandardContextMenu());
    int actions = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        ++actions;
        QVERIFY2(HasHangul(action->text()), qPrintable(action->text()));
    }
    QVERIFY(actions >= 4);
}

void DialogsTest::formsOpenCentredOverTheirOwner() {
    GuiWorld world;
    QWidget owner;
    owner.setGeometry(Available().left() + 40, Available().top() + 30, 420, 460);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    for (int showing = 0; showing < 2; ++showing) {  // each showing, not only the first
        const OwnedDialog<frmNewUser> form(world.context);
        QRect placed;
        CheckModal([&](QWidget* modal) { placed = modal->frameGeometry(); });
        Finish(AwaitAnswer(ShowDialog(*form, &owner)));
        QVERIFY2(CentredOver(placed, owner.frameGeometry()),
                 qPrintable(QString("%1,%2").arg(placed.x()).arg(placed.y())));
    }
}

void DialogsTest::messagesOpenCentredAndWithoutOwnerOnTop() {
    QtPrompts prompts;
    QWidget owner;
    owner.setGeometry(Available().left() + 20, Available().top() + 20, 500, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    QRect placed;
    bool onTop = true;
    CheckModal([&](QWidget* modal) {
        placed = modal->frameGeometry();
        onTop = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    Finish(AwaitAnswer(prompts.Tell(&owner, Ko("알림"), MessageIcon::Information)));
    QVERIFY(CentredOver(placed, owner.frameGeometry()));
    QVERIFY2(!onTop, "a message over its owner follows the owner");

    // The second instance's message has no owner: centred on the screen and
    // above every window, such as the other instance's login form.
    CheckModal([&](QWidget* modal) {
        placed = modal->frameGeometry();
        onTop = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    Finish(AwaitAnswer(
        prompts.Tell(nullptr, Ko("즐겨찾기가 이미 실행되어 있습니다"), MessageIcon::Exclamation)));
    QVERIFY(CentredOver(placed, Available()));
    QVERIFY(onTop);
}

void DialogsTest::aDialogStaysOnTheScreen() {
    GuiWorld world;
    QWidget owner;
    owner.setGeometry(Available().right() - 60, Available().bottom() - 50, 100, 80);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const OwnedDialog<frmNewUser> form(world.context);
    QRect placed;
    CheckModal([&](QWidget* modal) { placed = modal->frameGeometry(); });
    Finish(AwaitAnswer(ShowDialog(*form, &owner)));
    QVERIFY(Available().contains(placed));
}

// A failure box with a few words is still as wide as its title needs, so the
// title bar does not cut "즐겨찾기" down to its first letters.
void DialogsTest::aShortMessageKeepsItsTitleWhole() {
    QtPrompts prompts;
    int width = 0;
    int titleWidth = 0;
    CheckModal([&](QWidget* modal) {
        width = modal->width();
        titleWidth = modal->fontMetrics().horizontalAdvance(modal->windowTitle());
    });
    Finish(AwaitAnswer(prompts.Tell(nullptr, Ko("실패"), MessageIcon::Error)));
    QVERIFY2(width >= titleWidth + 160, qPrintable(QString::number(width)));
}

// A window of ours that closes as a question opens (the settings window
// before its confirmation) can have the desktop hand the focus back to the
// question's owner (sway): the question takes it back, so Return and Escape
// answer it.
void DialogsTest::aQuestionTakesBackTheFocusItsOwnerGotAfterItShowed() {
    QtPrompts prompts;
    QWidget owner;
    owner.setGeometry(Available().left() + 20, Available().top() + 20, 500, 400);
    owner.show();
    owner.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    bool activeAgain = false;
    WhenModal([&](QWidget* modal) {
        QVERIFY(QTest::qWaitForWindowActive(modal));
        owner.activateWindow();
        QTRY_VERIFY(modal->isActiveWindow());
        activeAgain = true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    const bool answer = Finish(AwaitAnswer(prompts.AskYesNo(&owner, Ko("설정할까요?"))));
    QVERIFY(activeAgain);
    QVERIFY(!answer);
}

// A second start's message hands its focus on after its answer and must
// stay up meanwhile: the caller closes it, later, from an event.
void DialogsTest::anAnsweredMessageStaysUpUntilItsCallerClosesIt() {
    QtPrompts prompts;
    int answers = 0;
    QWidget* answeredBox = nullptr;
    Prompts::CloseBox close;
    bool upAfterTheAnswer = false;
    bool upAfterAnotherPress = false;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        box->button(QMessageBox::Ok)->click();
        QTimer::singleShot(100, box, [&, box] {
            upAfterTheAnswer = box->isVisible();
            box->button(QMessageBox::Ok)->click();
            upAfterAnotherPress = box->isVisible();
            close();
        });
    });
    prompts.OpenMessage(nullptr, Ko("알림"), MessageIcon::Information,
                        [&](QWidget* box, const Prompts::CloseBox& closeBox) {
                            ++answers;
                            answeredBox = box;
                            close = closeBox;
                        });
    QTRY_VERIFY(answeredBox != nullptr);
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(upAfterTheAnswer);
    QVERIFY(upAfterAnotherPress);
    QCOMPARE(answers, 1);
    close();  // after the box has gone: nothing

    // Closed at the answer itself, it goes at once as any message.
    WhenModal([](QWidget* modal) {
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    bool closedAtTheAnswer = false;
    prompts.OpenMessage(nullptr, Ko("알림"), MessageIcon::Information,
                        [&closedAtTheAnswer](QWidget*, const Prompts::CloseBox& closeBox) {
                            closeBox();
                            closedAtTheAnswer = true;
                        });
    QTRY_VERIFY(closedAtTheAnswer);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Qt's own dialog, with the detail columns in the program's Korean rather
// than the system locale's words.
void DialogsTest::fileDialogShowsSizesAndDatesInKorean() {
    QTemporaryDir folder;
    QFile file(folder.filePath("bookmarks.html"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024, 'x'));
    file.close();
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QCOMPARE(QLocale(), korean);  // the program's default since initTestCase

    QtPrompts prompts;
    QString size, date, expectedDate, kind, folderKind;
    int dateWidth = 0, dateColumn = 0;
    bool ownDialog = false;
    CheckModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
        auto* details = dialog->findChild<QAbstractItemView*>("treeView");
        QVERIFY(details != nullptr);
        QVERIFY(qobject_cast<KoreanFileDetails*>(details->itemDelegate()) != nullptr);
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model != nullptr);
        const QModelIndex name = model->index(file.fileName());
        QTRY_VERIFY(model->size(name) > 0);
        size = KoreanFileDetails::TextFor(name.siblingAtColumn(1));
        date = KoreanFileDetails::TextFor(name.siblingAtColumn(3));
        kind = KoreanFileDetails::TextFor(name.siblingAtColumn(2));
        const QModelIndex sub = model->index(folder.filePath("sub"));
        folderKind = KoreanFileDetails::TextFor(sub.siblingAtColumn(2));
        dateWidth = details->fontMetrics().horizontalAdvance(date);
        dateColumn = static_cast<QTreeView*>(details)->header()->sectionSize(3);
        expectedDate = korean.toString(model->lastModified(name), QLocale::ShortFormat);
    });
    QCOMPARE(Finish(AwaitAnswer(
                 prompts.ChooseOpenFile(nullptr, Ko("파일 선택"), folder.path(), QString()))),
             std::optional<QString>());
    QVERIFY(ownDialog);
    QCOMPARE(size, korean.formattedDataSize(3 * 1024 * 1024));
    QCOMPARE(date, expectedDate);
    QVERIFY2(date.contains(Ko("오전")) || date.contains(Ko("오후")), qPrintable(date));
    // The kind in Korean too, and the date never cut by its column.
    QCOMPARE(kind, Ko("HTML 파일"));
    QCOMPARE(folderKind, Ko("폴더"));
    QVERIFY2(dateColumn > dateWidth,
             qPrintable(QStringLiteral("%1 %2").arg(dateColumn).arg(dateWidth)));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::DialogsTest)
#include "tst_dialogs.moc"
