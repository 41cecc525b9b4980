#include "platform/net/LoopbackListener.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbrook::platform {

namespace {

Error posixError(const char* call, int number) {
    return Error(
        QString::fromLatin1(LoopbackListener::kErrorDomain), number,
        QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(number))));
}

}  // namespace

std::unique_ptr<LoopbackListener> LoopbackListener::listen(int port, Error* error) {
    if (port < 0 || port > 65535) {
        if (error) {
            *error = Error(QString::fromLatin1(kErrorDomain), InvalidPort,
                           QStringLiteral("invalid port %1").arg(port));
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
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    int actualPort = port;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        actualPort = ntohs(bound.sin_port);
    }
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(fd, actualPort));
}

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
    while (socket_ >= 0) {
        const int fd = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // EAGAIN ends the batch; anything else (a peer that reset before we got to it, a full
            // descriptor table) is retried at the next readiness.
            return;
        }
        if (handler_) {
            handler_(fd);
        } else {
            ::close(fd);
        }
    }
}

}  // namespace quenbrook::platform
