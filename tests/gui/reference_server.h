#pragma once

// favorite-server as a child process on a loopback port of its choosing, with
// a database in a temporary folder unless given one, for the tests and
// benchmarks that run the client against the real service.

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace fav::testing {

class ReferenceServer final {
public:
    ~ReferenceServer() { Stop(); }

    // Starts the server and reads the port it chose; "" when it did not start.
    // `db` names a database filled beforehand, `data` the server's files;
    // `listen` another loopback address, such as the port a server stopped
    // before had been given, to bring the same service back.
    // `options` go to the server as they are (a benchmark that asks without
    // a login passes "--sessions off").
    std::string Start(const QString& binary, const QString& db = {}, const QString& data = {},
                      const QString& listen = QStringLiteral("127.0.0.1:0"),
                      const QStringList& options = {}) {
        process_.setProgram(binary);
        // Every test registers its own users from the one loopback address.
        QStringList arguments{
            "--listen", listen, "--registration-burst",
            "100000",   "--db", db.isEmpty() ? data_.filePath("favorite.db") : db};
        if (!data.isEmpty())
            arguments << "--data" << data;
        arguments << options;
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted())
            return {};
        QByteArray line;
        while (!line.contains('\n') && process_.waitForReadyRead(10000))
            line += process_.readAllStandardOutput();
        const QRegularExpressionMatch port =
            QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)")
                .match(QString::fromUtf8(line));
        if (!port.hasMatch())
            return {};
        return "http://127.0.0.1:" + port.captured(1).toStdString() + "/";
    }

    bool Running() const { return process_.state() == QProcess::Running; }
    // For a benchmark that reads the server's CPU time.
    qint64 ProcessId() const { return process_.processId(); }

    void Stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished();
    }

private:
    QTemporaryDir data_;
    QProcess process_;
};

}  // namespace fav::testing
