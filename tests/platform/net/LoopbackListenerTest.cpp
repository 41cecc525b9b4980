#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/LoopbackConnection.h"
#include "platform/net/LoopbackListener.h"

#include "RawSocketClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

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

}  // namespace
