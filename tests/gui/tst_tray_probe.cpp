// The tray asks the session bus whether its notification area reports
// double clicks without holding the window's thread: against a bus that
// takes the connection and never answers, the window's loop runs on, and
// the tray settles on the XEmbed behaviour once the bus is gone.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "shell/sys_tray.h"

namespace fav::testing {

class TrayProbeTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aHungBusNeverHoldsTheWindow();

private:
    QTemporaryDir folder_;
    int listener_ = -1;
};

void TrayProbeTest::initTestCase() {
    // A bus of this test's own, before anything in the process asks for one.
    QVERIFY(folder_.isValid());
    const QByteArray path = folder_.filePath(QStringLiteral("bus")).toLocal8Bit();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    QVERIFY(listener_ >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(static_cast<std::size_t>(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    QCOMPARE(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener_, 4), 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
}

void TrayProbeTest::cleanupTestCase() {
    if (listener_ >= 0)
        ::close(listener_);
}

void TrayProbeTest::aHungBusNeverHoldsTheWindow() {
    clsSysTray tray;
    QVERIFY(!tray.DoubleClicksProbed());
    // The probe reaches the bus while this thread's loop keeps running.
    int client = -1;
    // Taken once: the check is evaluated again after it held.
    QTRY_VERIFY(client >= 0 ||
                (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0);
    QVERIFY(!tray.DoubleClicksProbed());
    // The bus goes without a word: no StatusNotifierItem host, an XEmbed
    // tray that reports its double clicks.
    ::close(client);
    QTRY_VERIFY(tray.DoubleClicksProbed());
    QVERIFY(tray.ReportsDoubleClicks());
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::TrayProbeTest)
#include "tst_tray_probe.moc"
