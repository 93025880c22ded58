// The single-instance channel: its socket only in a folder no other local
// user can enter, a squatted socket never talked to nor taken over, and the
// later start's request (with its activation token) reaching the first.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/single_instance_channel.h"

namespace fav::testing {

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows its
// namesake runs once per row, read back with QFETCH.
class InstanceChannelTest final : public QObject {
    Q_OBJECT

private slots:
    void socketLivesInAPrivateFolder_data();
    void socketLivesInAPrivateFolder();
    void squattedSocketIsNeitherAskedNorTakenOver_data();
    void squattedSocketIsNeitherAskedNorTakenOver();
    void requestCarriesTheActivationToken();
    void malformedRequestsAreDropped();
};

namespace {

// What stands at the socket's place before the first instance listens.
enum class Squat { OtherUsersSocket, PlainFile, LinkToOwnSocket };

// mkpath creates any missing parents, then chmod sets the last folder's mode outright, so the mode
// is not reduced by the umask and an existing folder is changed too; neither result is checked.
void MakeFolder(const QString& path, mode_t mode) {
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
}

}  // namespace

void InstanceChannelTest::socketLivesInAPrivateFolder_data() {
    // Each row chooses the two folders' modes and names the folder the socket should end up in:
    // the runtime folder only when it is 0700, then a 0700 settings folder, else the channel's own
    // folder below settings.
    QTest::addColumn<int>("runtimeMode");  // -1: no XDG_RUNTIME_DIR
    QTest::addColumn<int>("settingsMode");
    QTest::addColumn<QString>("where");
    QTest::newRow("private runtime folder") << 0700 << 0700 << "runtime";
    QTest::newRow("runtime folder others can enter") << 0755 << 0700 << "settings";
    QTest::newRow("a /tmp-like runtime folder") << 01777 << 0700 << "settings";
    QTest::newRow("no runtime folder") << -1 << 0700 << "settings";
    // The usual ~/.config under umask 022, and no runtime folder: the
    // channel's own private folder.
    QTest::newRow("nothing private") << 01777 << 0755 << "own";
    QTest::newRow("no runtime folder, settings readable by others") << -1 << 0755 << "own";
    QTest::newRow("own folder made by someone else") << -1 << 0755 << "taken";
}

void InstanceChannelTest::socketLivesInAPrivateFolder() {
    QFETCH(int, runtimeMode);
    QFETCH(int, settingsMode);
    QFETCH(QString, where);
    QTemporaryDir root;
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString settings = root.filePath(QStringLiteral("settings"));
    // With -1 no runtime folder exists and PathFor is handed an empty string in its place.
    if (runtimeMode >= 0)
        MakeFolder(runtime, static_cast<mode_t>(runtimeMode));
    MakeFolder(settings, static_cast<mode_t>(settingsMode));
    // Filled by PathFor with a reason whenever it gives no path.
    QString why;
    const QString path =
        SingleInstanceChannel::PathFor(settings, runtimeMode >= 0 ? runtime : QString(), &why);
    // The channel's own folder, expected under the settings folder for the "own" and "taken" rows.
    const QString own = QDir(settings).filePath(QStringLiteral("favorite-instance"));
    if (where == QLatin1String("taken")) {
        // Not private, so not ours to trust: another user could have made it.
        MakeFolder(own, 0755);
        QString takenWhy;
        // No runtime folder is passed here, so the only candidates are the 0755 settings folder
        // and the now-0755 own folder; an empty path with a non-empty reason shows both were
        // refused.
        QVERIFY(SingleInstanceChannel::PathFor(settings, QString(), &takenWhy).isEmpty());
        QVERIFY(!takenWhy.isEmpty());
        return;
    }
    if (where == QLatin1String("runtime")) {
        QCOMPARE(QFileInfo(path).absolutePath(), runtime);
    } else if (where == QLatin1String("settings")) {
        QCOMPARE(QFileInfo(path).absolutePath(), settings);
    } else if (where == QLatin1String("own")) {
        QCOMPARE(QFileInfo(path).absolutePath(), own);
        // Masking leaves only the group and other read and enter bits, and all of them must be
        // clear.
        QCOMPARE(QFileInfo(own).permissions() &
                     (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                 QFileDevice::Permissions());
        // The second start finds the same place, and the first listens there.
        QCOMPARE(SingleInstanceChannel::PathFor(settings, QString()), path);
        SingleInstanceChannel first;
        QVERIFY(first.Listen(path));
        // The spy is attached before the ask, so the one expected emission cannot be missed.
        QSignalSpy shown(&first, &SingleInstanceChannel::ShowRequested);
        QVERIFY(SingleInstanceChannel::AskToShow(path));
        QTRY_COMPARE(shown.size(), 1);
    } else {
        QVERIFY2(path.isEmpty() && !why.isEmpty(), qPrintable(path));
    }
    // Two settings folders, two instances.
    if (where == QLatin1String("runtime")) {
        const QString other = root.filePath(QStringLiteral("other"));
        MakeFolder(other, 0700);
        // A 0700 sibling folder with the same runtime folder must give a different path, so the
        // socket's name depends on the settings folder.
        QVERIFY(SingleInstanceChannel::PathFor(other, runtime) != path);
    }
    // A settings folder too deep for a socket's name gives none.
    const QString deep = settings + QLatin1Char('/') + QString(100, QLatin1Char('d'));
    MakeFolder(deep, 0700);
    if (where != QLatin1String("runtime"))
        QVERIFY(SingleInstanceChannel::PathFor(deep, QString()).isEmpty());
    // With nothing private, nothing below the settings folder is made.
    if (where == QLatin1String("nowhere"))
        QVERIFY(!QFileInfo::exists(own));
}

void InstanceChannelTest::squattedSocketIsNeitherAskedNorTakenOver_data() {
    QTest::addColumn<int>("squat");
    // One row per Squat value; each puts something other than this user's own listening socket at
    // the socket's path.
    QTest::newRow("another user's socket") << static_cast<int>(Squat::OtherUsersSocket);
    QTest::newRow("a plain file") << static_cast<int>(Squat::PlainFile);
    QTest::newRow("a link to a socket") << static_cast<int>(Squat::LinkToOwnSocket);
}

void InstanceChannelTest::squattedSocketIsNeitherAskedNorTakenOver() {
    QFETCH(int, squat);
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("favorite.sock"));
    QLocalServer squatter;
    switch (static_cast<Squat>(squat)) {
        case Squat::OtherUsersSocket:
            // Handing a socket to another owner needs root, so other users skip this row.
            if (::geteuid() != 0)
                QSKIP("only root can give a socket to another user here");
            QVERIFY(squatter.listen(path));
            // Run as root (uid 0), uid and gid 65534 differ from the listener's own, so the socket
            // is really someone else's.
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
            break;
        case Squat::PlainFile: {
            QFile file(path);
            // Leaves an empty regular file, not a socket, at the path; the squatter never listens
            // in this row.
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        case Squat::LinkToOwnSocket:
            QVERIFY(squatter.listen(root.filePath(QStringLiteral("elsewhere.sock"))));
            // The socket is this process's own, so only the symbolic link at the path makes it a
            // squat.
            QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere.sock")), path));
            break;
    }
    QVERIFY(!SingleInstanceChannel::AskToShow(path, QStringLiteral("token"), 500));
    QTest::qWait(50);
    // The short wait lets a connection that reached the squatter show up as pending before this
    // check.
    QVERIFY2(!squatter.hasPendingConnections(), "the squatter heard the later start");

    SingleInstanceChannel first;
    // Listen must fail instead of deleting the squat and binding; exists() follows a link, so
    // isSymLink() covers the link row.
    QVERIFY(!first.Listen(path));
    QVERIFY2(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), "the squat was removed");
}

void InstanceChannelTest::requestCarriesTheActivationToken() {
    QTemporaryDir root;
    // The temporary folder serves as the settings folder with no runtime folder passed.
    const QString path = SingleInstanceChannel::PathFor(root.path(), QString());
    QVERIFY(!path.isEmpty());
    // At this point nothing listens on the path, so the ask fails.
    QVERIFY(!SingleInstanceChannel::AskToShow(path));  // nobody listens yet
    SingleInstanceChannel first;
    QVERIFY(first.Listen(path));
    QSignalSpy shown(&first, &SingleInstanceChannel::ShowRequested);
    // A 19-character token of letters, digits, '-' and '_' arrives unchanged, while a space, a
    // line break or 201 characters make it arrive empty.
    const QString token = QStringLiteral("sway-abc123_DEF-456");
    const std::pair<QString, QString> asks[] = {
        {token, token},
        {QString(), QString()},
        // What the desktop could not have made travels as no token.
        {QStringLiteral("two words"), QString()},
        {QStringLiteral("line\nbreak"), QString()},
        {QString(201, QLatin1Char('x')), QString()},
    };
    for (const auto& [sent, received] : asks) {
        // Clearing before each ask lets every entry expect exactly one emission, whose first
        // argument is the received token.
        shown.clear();
        QVERIFY(SingleInstanceChannel::AskToShow(path, sent));
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), received);
    }
    // A crashed instance's socket is its own to take over.
    SingleInstanceChannel afterCrash;
    QVERIFY(afterCrash.Listen(path));
}

void InstanceChannelTest::malformedRequestsAreDropped() {
    QTemporaryDir root;
    const QString path = SingleInstanceChannel::PathFor(root.path(), QString());
    SingleInstanceChannel first;
    QVERIFY(first.Listen(path));
    QSignalSpy shown(&first, &SingleInstanceChannel::ShowRequested);
    // Each line breaks the request form in one way: the wrong word, two tokens, a control byte, a
    // 300-character token, or no closing newline.
    for (const QByteArray& request :
         {QByteArray("shown\n"), QByteArray("show a b\n"), QByteArray("show tok\x01\n"),
          QByteArray("show ") + QByteArray(300, 'x') + "\n", QByteArray("show")}) {
        // A fresh connection per request, closed after writing, so no request can run on into the
        // next.
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(request);
        QVERIFY(socket.waitForBytesWritten(2000));
        socket.disconnectFromServer();
    }
    // No emission is awaited, so a fixed wait gives any wrongly accepted request time to arrive
    // before the count is checked.
    QTest::qWait(200);
    QCOMPARE(shown.size(), 0);
}

}  // namespace fav::testing

// Creates the application object and runs every test slot in order.
QTEST_MAIN(fav::testing::InstanceChannelTest)
#include "tst_instance_channel.moc"
