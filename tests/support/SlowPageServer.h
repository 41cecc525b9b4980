/*
 * Runs a small HTTP server inside the test process, so a test can watch how a client opens and
 * drops connections while pages are slow. The constructor opens the listener and starts one
 * thread. Each turn of that thread's loop polls the sockets, reads requests, drops connections the
 * clients closed, sends the answers that are due and then accepts new connections. The getters for
 * the counters and paths take the same mutex under which the loop changes them. The port is
 * settled before the thread starts, so it is read without the lock.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace quenbrook::test {

// A web server on 127.0.0.1 and a free port that takes its time: each request is answered `delay`
// after it was read, with a page whose title names the path asked for ("Page /a/b"). It counts the
// connections open at each moment as the server sees them: a connection is open from its accept to
// the client's close (or the server's own, after the answer). Before it accepts a connection it takes
// note of every close already received, so a client that closes one connection before it opens the
// next is never counted with two open. One thread of its own, plain sockets.
class SlowPageServer {
  public:
    explicit SlowPageServer(std::chrono::milliseconds delay) : delay_(delay) {
        // Non-blocking, so the accept loop in run() ends with an error once no connection is
        // waiting, instead of stalling the thread.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname() below reads back which one it
        // took.
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // port_ is still 0 here, so isListening() reports the failure, and no thread is
            // started.
            return;
        }
        port_ = ntohs(address.sin_port);
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            port_ = 0;
            return;
        }
        thread_ = std::thread([this] { run(); });
    }

    ~SlowPageServer() {
        // Set before the wake byte is written, so the thread finds the flag set when the byte ends
        // its poll.
        stopping_.store(true);
        if (wake_[1] >= 0) {
            const char byte = 0;
            if (::write(wake_[1], &byte, 1) < 0) {
                // The poll wakes within its own time-out all the same.
            }
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        // Needs no lock: the thread that changes the list has ended by now.
        for (const Connection& connection : connections_) {
            ::close(connection.fd);
        }
        for (int fd : {listener_, wake_[0], wake_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    SlowPageServer(const SlowPageServer&) = delete;
    SlowPageServer& operator=(const SlowPageServer&) = delete;

    bool isListening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // http://127.0.0.1:<port><path>
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    static QString titleFor(const QString& path) { return QStringLiteral("Page ") + path; }

    int openConnections() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    int mostOpenAtOnce() const {
        std::lock_guard lock(mutex_);
        return mostOpen_;
    }
    int connectionsAccepted() const {
        std::lock_guard lock(mutex_);
        return accepted_;
    }
    // Connections the client closed before their answer was due.
    int closedByClientBeforeAnswer() const {
        std::lock_guard lock(mutex_);
        return closedEarly_;
    }
    int answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    // The paths of the requests read, in order.
    QStringList requestedPaths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

  private:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        int fd = -1;
        QByteArray request;
        QString path;
        bool requestRead = false;
        Clock::time_point answerAt;
    };

    // Asks with a zero time-out and so does not wait. POLLRDHUP is also reported when the client
    // has only shut down its sending side, which therefore counts as closed.
    static bool peerClosed(int fd) {
        pollfd probe{fd, POLLRDHUP, 0};
        return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // With the lock held.
    void drop(size_t index, bool byClient) {
        Connection& connection = connections_[index];
        // A connection closed before its whole request arrived still leaves open_, but does not
        // count as closed early.
        if (byClient && connection.requestRead) {
            ++closedEarly_;
        }
        ::close(connection.fd);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
        --open_;
    }

    void dropClosedByClients() {
        std::lock_guard lock(mutex_);
        // Runs backwards because drop() erases: only entries already looked at move down.
        for (size_t i = connections_.size(); i-- > 0;) {
            if (peerClosed(connections_[i].fd)) {
                drop(i, true);
            }
        }
    }

    // With the lock held.
    void readFrom(Connection& connection) {
        char buffer[4096];
        const ssize_t got = ::recv(connection.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        // Zero means the client's end of stream, which is left to dropClosedByClients(). Bytes
        // that follow a complete request are read and thrown away.
        if (got <= 0 || connection.requestRead) {
            return;
        }
        connection.request.append(buffer, got);
        // A request may come in pieces. It is complete at the blank line after its headers, and
        // the delay counts from then.
        if (!connection.request.contains("\r\n\r\n")) {
            return;
        }
        // "GET /a/b HTTP/1.1" splits into three parts, and the second, "/a/b", is the path. A line
        // without a space gives an empty path and is still answered.
        const QList<QByteArray> line = connection.request.left(connection.request.indexOf("\r\n")).split(' ');
        connection.path = line.size() >= 2 ? QString::fromUtf8(line.at(1)) : QString();
        connection.requestRead = true;
        connection.answerAt = Clock::now() + delay_;
        paths_.append(connection.path);
    }

    void answerDue() {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (size_t i = connections_.size(); i-- > 0;) {
            Connection& connection = connections_[i];
            if (!connection.requestRead || connection.answerAt > now) {
                continue;
            }
            const QByteArray body =
                "<html><head><title>" + titleFor(connection.path).toUtf8() + "</title></head></html>";
            const QByteArray answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                "Content-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(connection.fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ++answered_;
            // Comes last because it erases the element that `connection` refers to.
            drop(i, false);
        }
    }

    int nextTimeout() const {
        std::lock_guard lock(mutex_);
        // The longest wait in milliseconds. With answers due in 500 and 30 the result is 30, with
        // only the 500 it stays 200, and an overdue answer gives 0 rather than a negative value,
        // which poll() would take as no time-out.
        int timeout = 200;
        const auto now = Clock::now();
        for (const Connection& connection : connections_) {
            if (connection.requestRead) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(connection.answerAt - now).count();
                timeout = std::min(timeout, int(std::max<long long>(0, left)));
            }
        }
        return timeout;
    }

    void run() {
        while (!stopping_.load()) {
            // Rebuilt on each turn because connections come and go. The listener has to stay
            // second, since watched[1] is tested below.
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (const Connection& connection : connections_) {
                    watched.push_back({connection.fd, POLLIN | POLLRDHUP, 0});
                }
            }
            ::poll(watched.data(), watched.size(), nextTimeout());
            if (stopping_.load()) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                // Tries each connection whatever poll() reported for it: MSG_DONTWAIT lets recv()
                // return at once where nothing has come.
                for (Connection& connection : connections_) {
                    readFrom(connection);
                }
            }
            // Before the answers, so a client found gone when its answer falls due counts as
            // closed early and not as answered.
            dropClosedByClients();
            answerDue();
            if (watched[1].revents & POLLIN) {
                // Closes already received come first (see above).
                dropClosedByClients();
                while (true) {
                    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (fd < 0) {
                        break;
                    }
                    std::lock_guard lock(mutex_);
                    connections_.push_back(Connection{fd, {}, {}, false, {}});
                    ++accepted_;
                    // open_ is raised first, so the peak includes the new connection: with one
                    // open and a peak of 1, a second makes both 2.
                    mostOpen_ = std::max(mostOpen_, ++open_);
                }
            }
        }
    }

    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // Guards the fields below; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
    int open_ = 0;
    int mostOpen_ = 0;
    int accepted_ = 0;
    int closedEarly_ = 0;
    int answered_ = 0;
    QStringList paths_;
};

}  // namespace quenbrook::test
