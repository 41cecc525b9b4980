#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QSocketNotifier;
class QTimer;

namespace quenbrook::platform {

// One accepted TCP connection as a raw socket. Qt's socket classes cannot write any more once the
// peer has shut down its sending side, yet a client that sends half a request and then shuts down
// must still get its answer; so reading, writing and shutting down are done here with the plain
// calls. Create, use and destroy it on one thread that runs a Qt event loop.
class LoopbackConnection {
  public:
    static constexpr const char* kErrorDomain = "LoopbackConnection";

    // Takes ownership of the connected, non-blocking socket.
    explicit LoopbackConnection(int socket);
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // Starts reading. `received` gets each chunk (at most 8,192 bytes) and, once, an empty chunk with
    // `peerFinished` set when the peer has shut down its sending side. `failed` gets a read error; the
    // connection is closed before it is called.
    void start(std::function<void(const QByteArray& chunk, bool peerFinished)> received,
               std::function<void(const Error&)> failed);

    // Calls `expired` when the connection is still open and unanswered after `deadline`.
    void setDeadline(std::chrono::milliseconds deadline, std::function<void()> expired);

    // Sends `bytes` as the connection's last message, then shuts down the sending side and reads and
    // discards what the peer still sends, so a client that is still uploading reads the answer rather
    // than a reset; after `linger` (or when the peer finishes) the socket is closed. `sent` is called
    // once the bytes are out or sending failed.
    void finish(const QByteArray& bytes, std::chrono::milliseconds linger,
                std::function<void(std::optional<Error>)> sent);

    // Closes at once without an answer.
    void close();
    bool isClosed() const { return socket_ < 0; }

    // Called once right after the socket was closed, whatever the reason. It may run inside this
    // object's own callbacks, so it must not destroy the connection directly; defer that.
    void setClosedHandler(std::function<void()> closed) { closed_ = std::move(closed); }

  private:
    void readReady();
    void writeReady();
    void drainReady();
    void sendPending();
    Error posixError(const char* call, int number) const;

    int socket_ = -1;
    bool finishing_ = false;
    bool peerFinished_ = false;
    bool sendingDone_ = false;
    bool destroying_ = false;
    QByteArray outgoing_;
    qsizetype outgoingOffset_ = 0;
    std::function<void(const QByteArray&, bool)> received_;
    std::function<void(const Error&)> failed_;
    std::function<void(std::optional<Error>)> sent_;
    std::function<void()> expired_;
    std::function<void()> closed_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QTimer> deadlineTimer_;
    std::unique_ptr<QTimer> lingerTimer_;
};

}  // namespace quenbrook::platform
