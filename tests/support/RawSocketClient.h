#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quenbrook::test {

// A blocking client socket to 127.0.0.1, for tests that need what a Qt socket hides: half-closing,
// sending a request in pieces, seeing exactly when the server closes.
class RawSocketClient {
  public:
    explicit RawSocketClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawSocketClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawSocketClient(const RawSocketClient&) = delete;
    RawSocketClient& operator=(const RawSocketClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // Sends every byte; false when the connection failed on the way.
    bool send(const QByteArray& bytes) {
        qsizetype offset = 0;
        while (offset < bytes.size()) {
            const ssize_t put = ::send(fd_, bytes.constData() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (put <= 0) {
                return false;
            }
            offset += put;
        }
        return true;
    }
    // Closes the sending side only; the answer can still be read.
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

    // Everything until the server closes; `timedOut` tells whether it never did within five seconds.
    QByteArray readAll(bool* timedOut = nullptr) {
        QByteArray out;
        if (timedOut) {
            *timedOut = false;
        }
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) {
                if (timedOut) {
                    *timedOut = true;
                }
                return out;
            }
            char chunk[65536];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return out;
            }
            out.append(chunk, got);
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace quenbrook::test
