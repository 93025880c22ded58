// The banner shows the service's page and nothing of this computer: no local
// file is opened for a picture or a style sheet, whatever the page names;
// pictures come only as data: addresses of a bounded size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <atomic>
#include <thread>

#include "main/banner_view.h"

namespace fav::testing {

class BannerViewTest final : public QObject {
    Q_OBJECT

private slots:
    void noLocalFileBecomesAPicture_data();
    void noLocalFileBecomesAPicture();
    void aFifoNamedByThePageIsNeverOpened_data();
    void aFifoNamedByThePageIsNeverOpened();
    void dataPicturesWithinBoundsAreShown_data();
    void dataPicturesWithinBoundsAreShown();
    void anOversizedPageIsNotShown();
    void aPageNestedTooDeepIsNotShown_data();
    void aPageNestedTooDeepIsNotShown();
};

namespace {

QByteArray Png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString DataAddress(const QByteArray& png) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Lays the page out and paints it, as the window does.
void Render(BannerView& banner) {
    banner.resize(320, 64);
    banner.document()->adjustSize();
    (void)banner.grab();
}

}  // namespace

void BannerViewTest::noLocalFileBecomesAPicture_data() {
    QTest::addColumn<QString>("source");  // %1: the folder holding picture.png

    QTest::newRow("file address") << "file://%1/picture.png";
    QTest::newRow("absolute path") << "%1/picture.png";
    QTest::newRow("relative path") << "picture.png";
    QTest::newRow("qrc") << "qrc:/picture.png";
}

void BannerViewTest::noLocalFileBecomesAPicture() {
    QFETCH(QString, source);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("picture.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Png(8, 8));
    file.close();
    // A relative name would be looked up from here.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const QString address =
        source.contains(QLatin1String("%1")) ? source.arg(folder.path()) : source;

    BannerView banner;
    banner.ShowPage(QStringLiteral("<p>event</p><img src=\"%1\">").arg(address));
    Render(banner);
    // What the painting used, which the document keeps.
    const QVariant picture =
        banner.document()->resource(QTextDocument::ImageResource, QUrl(address));
    QDir::setCurrent(previous);

    QVERIFY2(picture.value<QImage>() == BannerView::RefusedPicture(), qPrintable(address));
}

void BannerViewTest::aFifoNamedByThePageIsNeverOpened_data() {
    QTest::addColumn<QString>("page");  // %1: the FIFO's path

    QTest::newRow("picture") << "<img src=\"file://%1\">";
    QTest::newRow("style sheet") << "<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">x";
    QTest::newRow("background") << "<table background=\"%1\"><tr><td>x</td></tr></table>";
}

void BannerViewTest::aFifoNamedByThePageIsNeverOpened() {
    QFETCH(QString, page);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray fifo = folder.filePath(QStringLiteral("fifo")).toLocal8Bit();
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // A reader opening the FIFO would wait for a writer for ever. This
    // writer can open it only while a reader has it open: it sees whether
    // the banner opened it, and then lets that reader go.
    std::atomic<bool> done{false};
    std::atomic<bool> openedByBanner{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                openedByBanner = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    BannerView banner;
    banner.ShowPage(page.arg(QString::fromLocal8Bit(fifo)));
    Render(banner);
    done = true;
    writer.join();

    QVERIFY(!openedByBanner);
}

void BannerViewTest::dataPicturesWithinBoundsAreShown_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("shown");  // invalid: the refused picture's pixel

    QTest::newRow("a small picture") << DataAddress(Png(40, 20)) << QSize(40, 20);
    QTest::newRow("upper-case scheme")
        << DataAddress(Png(4, 4)).replace(0, 5, QStringLiteral("DATA:")) << QSize(4, 4);
    QTest::newRow("too wide to be a banner's")
        << DataAddress(Png(BannerView::kMaxPictureSide + 1, 1)) << QSize();
    QTest::newRow("not a picture") << "data:text/html;base64,PGI+eDwvYj4=" << QSize();
    QTest::newRow("not a picture's bytes") << "data:image/png;base64,AAAA" << QSize();
    QTest::newRow("too many bytes")
        << QStringLiteral("data:image/png;base64,") +
               QString(BannerView::kMaxPictureBytes * 2, QLatin1Char('A'))
        << QSize();
}

void BannerViewTest::dataPicturesWithinBoundsAreShown() {
    QFETCH(QString, source);
    QFETCH(QSize, shown);
    BannerView banner;
    banner.ShowPage(QStringLiteral("<img src=\"%1\">").arg(source));
    Render(banner);
    const QImage picture =
        banner.document()->resource(QTextDocument::ImageResource, QUrl(source)).value<QImage>();
    if (shown.isValid())
        QCOMPARE(picture.size(), shown);
    else
        QCOMPARE(picture, BannerView::RefusedPicture());
}

void BannerViewTest::anOversizedPageIsNotShown() {
    BannerView banner;
    banner.ShowPage(QStringLiteral("<p>event</p>"));
    QCOMPARE(banner.toPlainText(), QStringLiteral("event"));
    banner.ShowPage(QString(BannerView::kMaxPageCharacters + 1, QLatin1Char('x')));
    QVERIFY(banner.toPlainText().isEmpty());
}

void BannerViewTest::aPageNestedTooDeepIsNotShown_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("shown");
    auto nested = [](const QString& open, const QString& close, int depth) {
        return open.repeated(depth) + QStringLiteral("event") + close.repeated(depth);
    };
    const QString table = QStringLiteral("<table border=1><tr><td>");
    const QString tableEnd = QStringLiteral("</td></tr></table>");
    // The reported page: 7 937 tables inside one another in 262 KB, which
    // overflowed the stack in Qt's layout (or kept it busy for minutes).
    QTest::newRow("the reported page")
        << nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), 7937)
        << false;
    QTest::newRow("tables five deep") << nested(table, tableEnd, 5) << false;
    QTest::newRow("divs ten thousand deep")
        << nested(QStringLiteral("<div>"), QStringLiteral("</div>"), 10000) << false;
    QTest::newRow("tables four deep, as many as allowed")
        << nested(table, tableEnd, 4).repeated(8) << true;
    QTest::newRow("an ordinary banner")
        << QStringLiteral(
               "<table><tr><td><b>event</b></td><td><a href='https://x.test/'>"
               "more</a></td></tr></table><ul><li>one<li>two</ul>")
        << true;
}

void BannerViewTest::aPageNestedTooDeepIsNotShown() {
    QFETCH(QString, page);
    QFETCH(bool, shown);
    QVERIFY(page.size() <= BannerView::kMaxPageCharacters);
    BannerView banner;
    banner.ShowPage(page);
    Render(banner);
    QCOMPARE(banner.toPlainText().contains(QStringLiteral("event")), shown);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::BannerViewTest)
#include "tst_banner_view.moc"
