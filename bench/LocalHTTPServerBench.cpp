// GET /v1/ping with "Connection: close" (the server answers one request per connection, as the browser
// extensions use it) under wrk with 8 and with 32 connections, against the program's server and against
// a bare single-thread QTcpServer that answers the same bytes, in the same run; prints both rates and
// their ratio for each. BENCH_SECONDS sets how long each wrk run lasts (default 3).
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

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenbrook;

namespace {

// Measures the program's HTTP server against a minimal one by running wrk on each in turn. main
// starts the program's server on a free port, fetches one ping answer from it and gives those
// bytes to BareServer, so both send the same payload and the ratio reflects the work around it.
// BareServer lives on a thread with its own event loop and must be created and deleted there. The
// order matters: the answer has to be captured before the bare server exists, and that server has
// to go before its thread stops.
bool portIsFree(int port) {
    return platform::LoopbackListener::listen(port, nullptr) != nullptr;
}

// Tries 2,000 ports upwards, so from 43000 the last one is 44999; 0 means none was free. The port
// is only probed, not held, so it should be taken soon after.
int freePort(int from) {
    for (int port = from; port < from + 2000; ++port) {
        if (portIsFree(port)) {
            return port;
        }
    }
    return 0;
}

// Reads until the peer closes the connection or sends nothing for five seconds. A server that kept
// the connection open would therefore cost the full wait; the last readAll takes what arrived with
// the close.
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
                // One buffer per connection, kept alive by the lambda, because a request may
                // arrive in several pieces and the blank line may be split between two of them.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (buffer->contains("\r\n\r\n")) {
                        socket->write(answer_);
                        // Closes only after the pending answer has been written, so the bytes
                        // queued just above are not lost.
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

// Returns wrk's own "Requests/sec" figure, or 0 when its output has none, for example because it
// did not start. Socket errors and non-2xx answers are printed but do not change the figure.
double runWrk(const char* label, int port, int connections, int seconds) {
    QProcess wrk;
    wrk.start(QStandardPaths::findExecutable(QStringLiteral("wrk")),
              {QStringLiteral("-t2"), QStringLiteral("-c%1").arg(connections),
               QStringLiteral("-d%1s").arg(seconds), QStringLiteral("-H"),
               QStringLiteral("Connection: close"), QStringLiteral("http://127.0.0.1:%1/v1/ping").arg(port)});
    // Thirty seconds beyond the run itself leave wrk time to start, finish and print its summary.
    wrk.waitForFinished((seconds + 30) * 1000);
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Socket errors")) || line.contains(QLatin1String("Non-2xx"))) {
            std::printf("  wrk against %s: %s\n", label, qPrintable(line.trimmed()));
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
    // Unset, non-numeric, zero and negative values all give 3.
    const int seconds =
        qEnvironmentVariableIntValue("BENCH_SECONDS") > 0 ? qEnvironmentVariableIntValue("BENCH_SECONDS") : 3;
    QTemporaryDir dir;
    // Declared before the auth manager and the server, which hold pointers to it, so it is
    // destroyed after them.
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("settings")));
    LocalAPIAuthManager::Dependencies d;
    d.defaults = &defaults;
    LocalAPIAuthManager auth(std::move(d));

    LocalHTTPServer::Options options;
    options.defaults = &defaults;
    options.auth = &auth;
    const int ourPort = freePort(43000);
    // A single candidate, so a running server is on the very port wrk is pointed at.
    options.portCandidates = {ourPort};
    LocalHTTPServer server(std::move(options));
    server.startIfNeeded();
    // The state is read only once the start has been worked through.
    server.waitUntilIdle();
    if (!server.isRunning()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QByteArray answer = fetch(ourPort, "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    const int barePort = freePort(ourPort + 1);
    QThread bareThread;
    QObject bareContext;
    // The object serves only to carry calls onto the thread: a functor invoked with it as context
    // runs where it lives.
    bareContext.moveToThread(&bareThread);
    bareThread.start();
    BareServer* bare = nullptr;
    // Blocking, so `bare` is set and the server listening before the fetch below.
    QMetaObject::invokeMethod(
        &bareContext, [&] { bare = new BareServer(answer, barePort); }, Qt::BlockingQueuedConnection);
    // A mismatch is only reported; the runs still go ahead.
    if (fetch(barePort, "GET /v1/ping HTTP/1.1\r\n\r\n") != answer) {
        std::fprintf(stderr, "the bare server answers differently\n");
    }

    // The two servers take turns, three runs each, so a burst of load elsewhere on the machine does not
    // fall on one of them only; the medians are compared.
    const auto median = [](std::vector<double> v) {
        // Sorts a copy, so the rounds are still printed in the order they ran: 90, 110, 100 gives
        // 100.
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (const int connections : {8, 32}) {
        std::vector<double> ours;
        std::vector<double> reference;
        for (int round = 0; round < 3; ++round) {
            ours.push_back(runWrk("LocalHTTPServer", ourPort, connections, seconds));
            reference.push_back(runWrk("bare QTcpServer", barePort, connections, seconds));
        }
        std::printf("GET /v1/ping, Connection: close, %d connections, 3 alternating runs of %d s each\n",
                    connections, seconds);
        std::printf("  LocalHTTPServer   %8.0f %8.0f %8.0f  median %8.0f requests/s\n", ours[0], ours[1],
                    ours[2], median(ours));
        std::printf("  bare QTcpServer   %8.0f %8.0f %8.0f  median %8.0f requests/s\n", reference[0],
                    reference[1], reference[2], median(reference));
        // No ratio is printed when the reference median is 0, which also avoids dividing by it.
        if (median(reference) > 0) {
            std::printf("ratio LocalHTTPServer / bare QTcpServer (%d connections) = %.2f\n", connections,
                        median(ours) / median(reference));
        }
    }
    // Must come before quit: once the event loop has ended, nothing would run the queued call and
    // this thread would wait for ever.
    QMetaObject::invokeMethod(
        &bareContext, [&] { delete bare; }, Qt::BlockingQueuedConnection);
    bareThread.quit();
    // A QThread must not be destroyed while it is still running.
    bareThread.wait();
    return 0;
}
