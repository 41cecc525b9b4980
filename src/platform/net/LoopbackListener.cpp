/*
 * Opens a TCP socket on the loopback address and turns its readiness into handler calls. A static
 * factory does the steps that can fail and constructs the object around a socket that already
 * listens. A notifier on the event loop then drives an accept loop, which hands over descriptors
 * until none wait. When descriptors run out, the notifier goes off and a timer turns it on again.
 * Cancelling sets the socket to -1, which both the loop and the timer check.
 */
#include "platform/net/LoopbackListener.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbrook::platform {

namespace {

Q_LOGGING_CATEGORY(lcListener, "quenbrook.net.listener")

Error posixError(const char* call, int number) {
    return Error(
        QString(LoopbackListener::kErrorDomain), number,
        QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(number))));
}

}  // namespace

std::unique_ptr<LoopbackListener> LoopbackListener::listen(int port, Error* error) {
    // Checked before the cast to 16 bits below, where 65536 would become 0 and let the kernel pick
    // a port. Passing 0 itself asks for exactly that.
    if (port < 0 || port > 65535) {
        if (error) {
            *error = Error(QString(kErrorDomain), InvalidPort, QStringLiteral("invalid port %1").arg(port));
        }
        return nullptr;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) {
            *error = posixError("socket", errno);
        }
        return nullptr;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, so the number is kept first.
        const int number = errno;
        ::close(fd);
        if (error) {
            *error = posixError("bind", number);
        }
        return nullptr;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int number = errno;
        ::close(fd);
        if (error) {
            *error = posixError("listen", number);
        }
        return nullptr;
    }
    // For port 0 the kernel chose the port at bind, so the real one is read back: port() then
    // reports, say, 40123 instead of 0. If the lookup fails, the requested number stays.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    int actualPort = port;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        actualPort = ntohs(bound.sin_port);
    }
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(fd, actualPort));
}

// Takes ownership of the listening descriptor. The notifier is active from here on and sockets
// accepted without a handler are closed, so set the handler before control returns to the event
// loop.
LoopbackListener::LoopbackListener(int socket, int port) : socket_(socket), port_(port) {
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { acceptPending(); });
}

LoopbackListener::~LoopbackListener() {
    cancel();
}

void LoopbackListener::setAcceptHandler(AcceptHandler handler) {
    handler_ = std::move(handler);
}

// Disables the notifier before closing, so it does not watch a closed descriptor. It is deleted
// later because a handler may call this from inside the notifier's own signal. A repeated call
// finds nothing left to do.
void LoopbackListener::cancel() {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

void LoopbackListener::acceptPending() {
    // Tested again after each handler call, since the handler may have cancelled the listener.
    while (socket_ >= 0) {
        const int fd = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int number = errno;
            if (number == EMFILE || number == ENFILE || number == ENOBUFS || number == ENOMEM) {
                // The waiting connection keeps the socket readable, so retrying at the next readiness
                // would spin: stop listening for a moment and try again then.
                pauseAccepting(number);
            }
            // EAGAIN ends the batch; a peer that reset before we got to it is simply gone.
            return;
        }
        if (exhausted_) {
            exhausted_ = false;
            qCInfo(lcListener) << "accepting connections again on port" << port_;
        }
        if (handler_) {
            handler_(fd);
        } else {
            ::close(fd);
        }
    }
}

void LoopbackListener::pauseAccepting(int number) {
    if (!notifier_) {
        return;
    }
    if (!exhausted_) {
        exhausted_ = true;
        qCWarning(lcListener).noquote() << QStringLiteral("cannot accept on port %1 (%2); pausing %3 ms")
                                               .arg(port_)
                                               .arg(QString::fromLocal8Bit(std::strerror(number)))
                                               .arg(kExhaustedPauseMs);
    }
    notifier_->setEnabled(false);
    // The notifier may outlive this listener for a moment (cancel hands it to deleteLater).
    std::weak_ptr<int> alive = alive_;
    // With the notifier as context, the timer is dropped once the notifier is deleted. The alive
    // check must come first: after destruction no member may be read.
    QTimer::singleShot(kExhaustedPauseMs, notifier_.get(), [this, alive] {
        if (!alive.expired() && notifier_ && socket_ >= 0) {
            notifier_->setEnabled(true);
            acceptPending();
        }
    });
}

}  // namespace quenbrook::platform
