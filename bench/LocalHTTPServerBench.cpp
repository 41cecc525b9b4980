// GET /v1/ping with "Connection: close" under wrk (32 connections), against the program's server and
// against a bare QTcpServer that answers the same bytes, in the same run; prints both rates and their
// ratio. BENCH_SECONDS sets how long each wrk run lasts (default 5).
#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalHTTPServer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LoopbackListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace quenbrook;

namespace {

bool portIsFree(int port) { return platform::LoopbackListener::listen(port, nullptr) != nullptr; }

int freePort(int from) {
    for (int port = from; port < from + 2000; ++port) {
        if (portIsFree(port)) {
            return port;
        }
    }
    return 0;
}

QByteArray fetch(int port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    socket.waitForConnected(5000);
    socket.write(request);
    QByteArray out;
    while (socket.waitForReadyRead(5000)) {
        out += socket.readAll();
    }
    return out + socket.readAll();
}

// Answers every connection with the same bytes once a blank line arrived, then closes.
class BareServer : public QObject {
  public:
    BareServer(QByteArray answer, int port) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (buffer->contains("\r\n\r\n")) {
                        socket->write(answer_);
                        socket->disconnectFromHost();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

  private:
    QByteArray answer_;
    QTcpServer server_;
};

double runWrk(int port, int seconds) {
    QProcess wrk;
    wrk.start(QStandardPaths::findExecutable(QStringLiteral("wrk")),
              {QStringLiteral("-t2"), QStringLiteral("-c32"), QStringLiteral("-d%1s").arg(seconds),
               QStringLiteral("-H"), QStringLiteral("Connection: close"),
               QStringLiteral("http://127.0.0.1:%1/v1/ping").arg(port)});
    wrk.waitForFinished((seconds + 30) * 1000);
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Socket errors")) || line.contains(QLatin1String("Non-2xx"))) {
            std::printf("  wrk: %s\n", qPrintable(line.trimmed()));
        }
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "wrk is not installed (tools/install-deps)\n");
        return 1;
    }
    const int seconds =
        qEnvironmentVariableIntValue("BENCH_SECONDS") > 0 ? qEnvironmentVariableIntValue("BENCH_SECONDS") : 5;
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("settings")));
    LocalAPIAuthManager::Dependencies d;
    d.defaults = &defaults;
    LocalAPIAuthManager auth(std::move(d));

    LocalHTTPServer::Options options;
    options.defaults = &defaults;
    options.auth = &auth;
    const int ourPort = freePort(43000);
    options.portCandidates = {ourPort};
    LocalHTTPServer server(std::move(options));
    server.startIfNeeded();
    server.waitUntilIdle();
    if (!server.isRunning()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QByteArray answer = fetch(ourPort, "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    const int barePort = freePort(ourPort + 1);
    QThread bareThread;
    QObject bareContext;
    bareContext.moveToThread(&bareThread);
    bareThread.start();
    BareServer* bare = nullptr;
    QMetaObject::invokeMethod(
        &bareContext, [&] { bare = new BareServer(answer, barePort); }, Qt::BlockingQueuedConnection);
    if (fetch(barePort, "GET /v1/ping HTTP/1.1\r\n\r\n") != answer) {
        std::fprintf(stderr, "the bare server answers differently\n");
    }

    const double ours = runWrk(ourPort, seconds);
    const double reference = runWrk(barePort, seconds);
    std::printf("GET /v1/ping, Connection: close, 32 connections, %d s each\n", seconds);
    std::printf("  LocalHTTPServer     %10.0f requests/s\n", ours);
    std::printf("  bare QTcpServer     %10.0f requests/s\n", reference);
    if (reference > 0) {
        std::printf("ratio LocalHTTPServer / bare QTcpServer = %.2f\n", ours / reference);
    }
    QMetaObject::invokeMethod(
        &bareContext, [&] { delete bare; }, Qt::BlockingQueuedConnection);
    bareThread.quit();
    bareThread.wait();
    return 0;
}
