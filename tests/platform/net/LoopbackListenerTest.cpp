#include "TestPaths.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/LoopbackConnection.h"
#include "platform/net/LoopbackListener.h"

#include "RawSocketClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <atomic>
#include <cerrno>

using namespace quenbrook::platform;

namespace {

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
    {
        quenbrook::test::RawSocketClient client(listener->port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("half"));
        client.shutdownWrite();
        EXPECT_EQ(client.readAll(), "answer to half");
    }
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
