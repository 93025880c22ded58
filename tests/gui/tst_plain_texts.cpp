// Texts that come from pages, the service or stored names are shown exactly
// as they are: markup in them neither reads a local file, nor becomes a
// link, nor changes how the text looks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <thread>

#include "app/plain_text.h"
#include "app/prompts.h"
#include "browser/login_fill.h"
#include "gui_test_support.h"
#include "main/category_tabs.h"
#include "main/tree_assist.h"

namespace fav::testing {

class PlainTextsTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tooltipsShowTheirTextAsIs_data();
    void tooltipsShowTheirTextAsIs();
    void messageBoxesShowTheirTextAsIs_data();
    void messageBoxesShowTheirTextAsIs();
    void categoryTabTooltipShowsTheStoredName();
    void treeTooltipShowsTheStoredName();

private:
    // Markup a page or a stored name may carry; %1 is the FIFO's path.
    QString Hostile() const;
    // True when something opened the FIFO while `show` ran.
    bool FifoOpenedDuring(const std::function<void()>& show);

    QTemporaryDir folder_;
    QByteArray fifo_;
};

namespace {

// What a person reads in a tooltip whose text is `tip`: Qt shows a text it
// guesses to be rich as rich text.
QString ReadAsQtShowsIt(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The text of the message box or input box open now, once the event loop
// runs; closes it.
void ReadAndCloseModal(QString& shown, Qt::TextFormat& format) {
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        for (QLabel* label : modal->findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("<"))) {
                shown = label->text();
                format = label->textFormat();
            }
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->done(QMessageBox::Ok);
        else if (auto* input = qobject_cast<QInputDialog*>(modal))
            input->reject();
    });
}

}  // namespace

void PlainTextsTest::init() {
    QVERIFY(folder_.isValid());
    fifo_ = folder_.filePath(QStringLiteral("fifo")).toLocal8Bit();
    ::unlink(fifo_.constData());
    QCOMPARE(::mkfifo(fifo_.constData(), 0600), 0);
}

void PlainTextsTest::cleanup() {
    QToolTip::hideText();
    ::unlink(fifo_.constData());
}

QString PlainTextsTest::Hostile() const {
    return QStringLiteral(
               "<img src='%1'><a href='file:///etc/passwd'>열기</a> "
               "<a href='javascript:alert(1)'>x</a><font color=red size=7>공식</font>&amp;<b>")
        .arg(QString::fromLocal8Bit(fifo_));
}

bool PlainTextsTest::FifoOpenedDuring(const std::function<void()>& show) {
    // A reader opening the FIFO would wait for a writer for ever; this
    // writer can open it only while a reader has it, and so lets it go.
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(fifo_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    show();
    QTest::qWait(50);
    done = true;
    writer.join();
    return opened;
}

void PlainTextsTest::tooltipsShowTheirTextAsIs_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("markup") << QString();  // Hostile()
    QTest::newRow("entities and blanks") << QStringLiteral("a &lt; b  &amp;  c\n둘째 줄");
    QTest::newRow("an address") << QStringLiteral("https://example.test/?a=1&b=<2>");
    QTest::newRow("a plain name") << QStringLiteral("뉴스");
}

void PlainTextsTest::tooltipsShowTheirTextAsIs() {
    QFETCH(QString, text);
    if (text.isEmpty())
        text = Hostile();
    QCOMPARE(ReadAsQtShowsIt(PlainToolTip(text)), text);
    QVERIFY(PlainToolTip(QString()).isEmpty());
}

void PlainTextsTest::messageBoxesShowTheirTextAsIs_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("message") << 0;
    QTest::newRow("question") << 1;
    QTest::newRow("input box") << 2;
}

void PlainTextsTest::messageBoxesShowTheirTextAsIs() {
    QFETCH(int, kind);
    // The refusal quotes the page's form address as the page wrote it.
    LoginFillResult refused;
    refused.refusal = FillRefusal::ForeignFormTarget;
    refused.refusedTarget = ("foo:" + Hostile()).toStdString();
    const QString text = QString::fromStdString(RefusalMessage(refused));
    QVERIFY(text.contains(Hostile()));

    QtPrompts prompts;
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    const bool opened = FifoOpenedDuring([&] {
        ReadAndCloseModal(shown, format);
        if (kind == 0)
            Finish(AwaitAnswer(prompts.Tell(nullptr, text, MessageIcon::Exclamation)));
        else if (kind == 1)
            Finish(AwaitAnswer(prompts.AskYesNo(nullptr, text)));
        else
            Finish(AwaitAnswer(prompts.AskText(nullptr, text, QString())));
    });
    QVERIFY(!opened);
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
}

void PlainTextsTest::categoryTabTooltipShowsTheStoredName() {
    CategoryTabs tabs;
    tabs.resize(300, 30);
    tabs.show();
    tabs.Add(QStringLiteral("cat1"), Hostile());
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QToolButton* tab = tabs.TabAt(0);
    QVERIFY(tab != nullptr);
    const bool opened = FifoOpenedDuring([&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), tab->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(tab, &help);
    });
    QVERIFY(!opened);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(ReadAsQtShowsIt(QToolTip::text()), Hostile());
}

void PlainTextsTest::treeTooltipShowsTheStoredName() {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(80, 200);
    TreeAssist assist(&tree, [](const QModelIndex&) {});
    auto* item = new QTreeWidgetItem(&tree, QStringList{Hostile()});
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(assist.IsNameCutOff(tree.indexFromItem(item)));
    const QPoint at = tree.visualItemRect(item).center();
    const bool opened = FifoOpenedDuring([&] {
        QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree.viewport(), &help);
    });
    QVERIFY(!opened);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(ReadAsQtShowsIt(QToolTip::text()), Hostile());
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::PlainTextsTest)
#include "tst_plain_texts.moc"
