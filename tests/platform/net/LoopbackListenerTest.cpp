#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/LoopbackConnection.h"
#include "platform/net/LoopbackListener.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

using namespace quenbrook::platform;

namespace {

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray readToEnd(int fd) {
    QByteArray out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            return out;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return out;
        }
        out.append(chunk, got);
    }
}

TEST(LoopbackListener, RefusesInvalidAndTakenPorts) {
    Error error;
    EXPECT_FALSE(LoopbackListener::listen(70000, &error));
    EXPECT_EQ(error.code, LoopbackListener::InvalidPort);
    EXPECT_FALSE(LoopbackListener::listen(-1, &error));

    auto queue = DispatchQueue::createSerial("test.loopback");
    std::unique_ptr<LoopbackListener> first;
    queue->sync([&] { first = LoopbackListener::listen(0, &error); });
    ASSERT_TRUE(first);
    EXPECT_GT(first->port(), 0);
    std::unique_ptr<LoopbackListener> second;
    queue->sync([&] { second = LoopbackListener::listen(first->port(), &error); });
    EXPECT_FALSE(second);
    EXPECT_EQ(error.code, EADDRINUSE);
    queue->sync([&] { first.reset(); });
}

// A peer that shuts down its sending side still reads the answer: what Qt's sockets cannot do.
TEST(LoopbackConnection, AnswersAPeerThatHalfClosed) {
    auto queue = DispatchQueue::createSerial("test.loopback");
    std::unique_ptr<LoopbackListener> listener;
    std::unique_ptr<LoopbackConnection> connection;
    std::atomic<bool> closed{false};
    QByteArray received;
    queue->sync([&] {
        listener = LoopbackListener::listen(0, nullptr);
        listener->setAcceptHandler([&](int socket) {
            connection = std::make_unique<LoopbackConnection>(socket);
            connection->setClosedHandler([&] { closed = true; });
            connection->start(
                [&](const QByteArray& chunk, bool peerFinished) {
                    received += chunk;
                    if (peerFinished) {
                        connection->finish("answer to " + received, std::chrono::milliseconds(1000), {});
                    }
                },
                {});
        });
    });
    const int client = connectTo(listener->port());
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, "half", 4, MSG_NOSIGNAL), 4);
    ::shutdown(client, SHUT_WR);
    EXPECT_EQ(readToEnd(client), "answer to half");
    ::close(client);
    QElapsedTimer timer;
    timer.start();
    while (!closed && timer.elapsed() < 5000) {
        queue->sync([] {});
    }
    EXPECT_TRUE(closed);
    queue->sync([&] {
        connection.reset();
        listener.reset();
    });
}

// Out of descriptors with a connection waiting, the listener does not spin on the socket that stays
// readable (a second of it costs a small part of a second of CPU), and it accepts again once
// descriptors are free. Run in a child process, whose descriptor limit is lowered.
TEST(LoopbackListenerExhaustion, PausesWithoutDescriptorsAndAcceptsWhenTheyAreBack) {
    QProcess helper;
    helper.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("listener-exhausted")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    const QString out = QString::fromUtf8(helper.readAllStandardOutput());
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    bool ok = false;
    const int cpu = out.section(QStringLiteral("cpu_ms="), 1).section(QLatin1Char('\n'), 0, 0).toInt(&ok);
    ASSERT_TRUE(ok) << out.toStdString();
    // A spinning accept loop burns the whole second.
    EXPECT_LT(cpu, 500) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("accepted=1"))) << out.toStdString();
}

}  // namespace
