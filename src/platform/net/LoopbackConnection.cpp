/*
 * Drives one socket through two phases on the event loop. While reading, chunks go to the owner's
 * callback; finish() then switches to sending the answer while further input is discarded. The
 * socket closes once sending is done and the peer has finished, or earlier on a time-out, an error
 * or a direct close(). Every ending goes through close(), and a negative `socket_` marks the
 * closed state that the other methods test.
 */
#include "platform/net/LoopbackConnection.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbrook::platform {

namespace {
constexpr qsizetype kReadSize = 8192;
}

// `context_` is the receiver of every signal connection made here, so the lambdas that capture
// `this` are disconnected when it is destroyed.
LoopbackConnection::LoopbackConnection(int socket) : socket_(socket), context_(std::make_unique<QObject>()) {}

// The closed handler is dropped first so that it cannot run on a half-destroyed object, and
// `destroying_` makes close() delete the notifiers at once.
LoopbackConnection::~LoopbackConnection() {
    closed_ = nullptr;
    destroying_ = true;
    close();
}

Error LoopbackConnection::posixError(const char* call, int number) const {
    return Error(
        QString(kErrorDomain), number,
        QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(number))));
}

void LoopbackConnection::start(std::function<void(const QByteArray&, bool)> received,
                               std::function<void(const Error&)> failed) {
    received_ = std::move(received);
    failed_ = std::move(failed);
    if (socket_ < 0) {
        return;
    }
    readNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    // One notifier serves both phases; `finishing_` decides at each activation whether input is
    // delivered or thrown away.
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, context_.get(), [this] {
        if (finishing_) {
            drainReady();
        } else {
            readReady();
        }
    });
}

void LoopbackConnection::setDeadline(std::chrono::milliseconds deadline, std::function<void()> expired) {
    expired_ = std::move(expired);
    deadlineTimer_ = std::make_unique<QTimer>();
    deadlineTimer_->setSingleShot(true);
    QObject::connect(deadlineTimer_.get(), &QTimer::timeout, context_.get(), [this] {
        // finish() stops this timer; the test also keeps an answer already under way from being
        // cut off.
        if (socket_ >= 0 && !finishing_) {
            auto expired = expired_;
            close();
            if (expired) {
                expired();
            }
        }
    });
    deadlineTimer_->start(deadline);
}

// Reads once per activation. Data left in the socket keeps it readable, so 20,000 waiting bytes
// arrive over at least three activations.
void LoopbackConnection::readReady() {
    char chunk[kReadSize];
    const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got > 0) {
        if (received_) {
            received_(QByteArray(chunk, static_cast<qsizetype>(got)), false);
        }
        return;
    }
    if (got == 0) {
        if (peerFinished_) {
            return;
        }
        peerFinished_ = true;
        // The socket stays readable at end of stream; stop listening until there is an answer to send.
        readNotifier_->setEnabled(false);
        if (received_) {
            received_(QByteArray(), true);
        }
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return;
    }
    // The error is built before close(), whose system calls may overwrite errno.
    const Error error = posixError("recv", errno);
    auto failed = failed_;
    close();
    if (failed) {
        failed(error);
    }
}

void LoopbackConnection::finish(const QByteArray& bytes, std::chrono::milliseconds linger,
                                std::function<void(std::optional<Error>)> sent) {
    // Only the first call counts; a later one is ignored along with its `sent` callback.
    if (socket_ < 0 || finishing_) {
        return;
    }
    finishing_ = true;
    if (deadlineTimer_) {
        deadlineTimer_->stop();
    }
    outgoing_ = bytes;
    outgoingOffset_ = 0;
    sent_ = std::move(sent);
    lingerTimer_ = std::make_unique<QTimer>();
    lingerTimer_->setSingleShot(true);
    lingerTimer_->setInterval(linger);
    QObject::connect(lingerTimer_.get(), &QTimer::timeout, context_.get(), [this] { close(); });
    // Started before the first send, so a peer that stops reading cannot hold the socket open
    // indefinitely.
    lingerTimer_->start();
    // After end of stream the notifier stays off, since the socket would report readable without
    // pause.
    if (readNotifier_ && !peerFinished_) {
        readNotifier_->setEnabled(true);
    }
    sendPending();
}

// Sends until everything is out or the socket would block; the offset lets writeReady() resume. If
// 12,000 of 20,000 bytes are taken, the next attempt starts at 12,000. MSG_NOSIGNAL turns a broken
// connection into an error return instead of a SIGPIPE signal.
void LoopbackConnection::sendPending() {
    while (outgoingOffset_ < outgoing_.size()) {
        const ssize_t put = ::send(socket_, outgoing_.constData() + outgoingOffset_,
                                   static_cast<size_t>(outgoing_.size() - outgoingOffset_), MSG_NOSIGNAL);
        if (put > 0) {
            outgoingOffset_ += put;
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!writeNotifier_) {
                writeNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
                QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, context_.get(),
                                 [this] { writeReady(); });
            }
            writeNotifier_->setEnabled(true);
            return;
        }
        const Error error = posixError("send", errno);
        // Moved out before close(), so the callback runs at most once, after the socket is closed.
        auto sent = std::move(sent_);
        sent_ = nullptr;
        close();
        if (sent) {
            sent(error);
        }
        return;
    }
    if (writeNotifier_) {
        // A socket with buffer space is always writable, so a notifier left on would fire
        // continuously.
        writeNotifier_->setEnabled(false);
    }
    sendingDone_ = true;
    ::shutdown(socket_, SHUT_WR);
    // The linger period counts from here: how long a still-uploading client gets to read the answer.
    lingerTimer_->start();
    auto sent = std::move(sent_);
    sent_ = nullptr;
    if (sent) {
        sent(std::nullopt);
    }
    // With the peer already finished, no read event will come to trigger the close, so it happens
    // here. The socket is tested again because `sent` may have closed it.
    if (peerFinished_ && socket_ >= 0) {
        close();
    }
}

void LoopbackConnection::writeReady() {
    if (socket_ >= 0 && !sendingDone_) {
        sendPending();
    }
}

void LoopbackConnection::drainReady() {
    char chunk[kReadSize];
    // Empties the receive buffer until the socket would block; the notifier calls again when more
    // arrives.
    for (;;) {
        const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
        if (got > 0) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // End of stream or an error: nothing more will come.
        peerFinished_ = true;
        readNotifier_->setEnabled(false);
        // If the answer is still going out, the socket stays open and sendPending() closes it
        // afterwards.
        if (sendingDone_) {
            close();
        }
        return;
    }
}

// Safe to repeat: later calls return at once. Notifiers are disabled before the descriptor is
// closed, because the system may reuse its number for another socket.
void LoopbackConnection::close() {
    if (socket_ < 0) {
        return;
    }
    if (readNotifier_) {
        readNotifier_->setEnabled(false);
    }
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
    }
    if (deadlineTimer_) {
        deadlineTimer_->stop();
    }
    if (lingerTimer_) {
        lingerTimer_->stop();
    }
    // Close may run inside a notifier's own signal; then the event loop deletes them.
    if (destroying_) {
        readNotifier_.reset();
        writeNotifier_.reset();
    } else {
        if (readNotifier_) {
            readNotifier_.release()->deleteLater();
        }
        if (writeNotifier_) {
            writeNotifier_.release()->deleteLater();
        }
    }
    ::close(socket_);
    // Set before the handler runs, so that it sees isClosed() as true and a nested close() does
    // nothing.
    socket_ = -1;
    if (closed_) {
        auto closed = std::move(closed_);
        closed_ = nullptr;
        closed();
    }
}

}  // namespace quenbrook::platform
