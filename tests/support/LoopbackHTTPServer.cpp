/*
 * Serves prepared HTTP responses from a thread of its own, so a test can block while requests are
 * answered. The test's thread fills the response table and reads the counters under a mutex, while
 * sockets are handled on the server thread. Each request is counted, looked up by path and then
 * answered, left waiting for `release`, or never answered. Construction, `release` and destruction
 * run a block on the server thread and wait for it, so none of them may be called from that
 * thread.
 */
#include "LoopbackHTTPServer.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace quenbrook::test {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

}  // namespace

struct LoopbackHTTPServer::Impl {
    // With the lock held.
    Response responseFor(const QString& path) const {
        // A path without a prepared response gets a 404 with an empty body.
        return responses.value(path, Response{404, "text/plain", {}, {}, false});
    }

    static void answer(QTcpSocket* socket, const Response& response) {
        // Nothing is written and the socket stays open, so the client waits until it gives up or
        // the server is destroyed.
        if (response.stall) {
            return;
        }
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n";
        // These are added after the standard headers and do not replace them: a Content-Type given
        // here would be sent as a second one.
        for (const auto& header : response.headers) {
            head += header.first + ": " + header.second + "\r\n";
        }
        head += "\r\n";
        socket->write(head);
        socket->write(response.body);
        // Closes only after the pending bytes have been written, so the body is not cut off.
        socket->disconnectFromHost();
    }

    QThread thread;
    QObject* context = nullptr;  // lives on `thread`; parent of the server and its sockets
    QTcpServer* server = nullptr;
    QHostAddress address;
    quint16 port = 0;

    mutable QMutex mutex;
    QHash<QString, Response> responses;
    QSet<QString> heldPaths;
    // Guarded pointers, because a client may hang up while it is held and its socket then deletes
    // itself.
    QHash<QString, QList<QPointer<QTcpSocket>>> heldSockets;  // server thread only
    QHash<QString, int> hits;
    int totalHits = 0;
    int connections = 0;
    qint64 bytesWritten = 0;

    void accept() {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            {
                QMutexLocker lock(&mutex);
                ++connections;
            }
            socket->setParent(context);
            // A request may arrive in several pieces; the buffer lives as long as the connection's
            // handler and collects them until the blank line that ends the headers.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || buffer->isEmpty()) {
                    return;
                }
                // "GET /a?b=1 HTTP/1.1" splits into three parts and gives the path "/a?b=1": the
                // query belongs to the key that `setResponse`, `hold` and `hits` use.
                const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                buffer->clear();
                const QString path =
                    requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString();
                Response response;
                bool held = false;
                {
                    QMutexLocker lock(&mutex);
                    // Counted before the answer, so held, stalled and unknown paths count as hits
                    // too.
                    ++hits[path];
                    ++totalHits;
                    response = responseFor(path);
                    held = heldPaths.contains(path);
                }
                if (held) {
                    // `release` does its work on this same thread, so it cannot run between the
                    // check above and this line and leave the socket waiting.
                    heldSockets[path].append(socket);
                    return;
                }
                answer(socket, response);
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64 written) {
                // Counts header bytes as well as the body.
                QMutexLocker lock(&mutex);
                bytesWritten += written;
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
};

LoopbackHTTPServer::LoopbackHTTPServer(const QHostAddress& address) : impl_(std::make_unique<Impl>()) {
    impl_->address = address;
    impl_->context = new QObject;
    // The context has to move before blocks are queued to it, as they run on the thread it belongs
    // to. The server is then created inside such a block, because a socket object must be used on
    // its own thread.
    impl_->context->moveToThread(&impl_->thread);
    impl_->thread.start();
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->context,
        [impl] {
            impl->server = new QTcpServer(impl->context);
            QObject::connect(impl->server, &QTcpServer::newConnection, impl->server,
                             [impl] { impl->accept(); });
            // Port 0 lets the system choose a free one. If listening fails, `port` stays 0, which
            // is what `isListening` tests. The blocking call finishes before the constructor
            // returns, so the port can be read later without the lock.
            if (impl->server->listen(impl->address, 0)) {
                impl->port = impl->server->serverPort();
            }
        },
        Qt::BlockingQueuedConnection);
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->context,
        [impl] {
            impl->server->close();
            // A copy of the list, since each deletion removes the child from the context's own
            // list.
            const auto children = impl->context->children();
            for (QObject* child : children) {
                delete child;
            }
        },
        Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    // The thread has to be finished before the context is deleted from here, and before the
    // QThread object goes away with `impl_`.
    impl_->thread.wait();
    delete impl_->context;
}

bool LoopbackHTTPServer::isListening() const {
    return impl_->port != 0;
}

quint16 LoopbackHTTPServer::port() const {
    return impl_->port;
}

QHostAddress LoopbackHTTPServer::address() const {
    return impl_->address;
}

QString LoopbackHTTPServer::authority() const {
    return impl_->address.toString() + QLatin1Char(':') + QString::number(impl_->port);
}

QUrl LoopbackHTTPServer::url(const QString& path) const {
    // The path is joined directly to the port, so it has to begin with a slash.
    return QUrl(QStringLiteral("http://") + authority() + path);
}

void LoopbackHTTPServer::setResponse(const QString& path, Response response) {
    QMutexLocker lock(&impl_->mutex);
    impl_->responses.insert(path, std::move(response));
}

LoopbackHTTPServer::Response LoopbackHTTPServer::page(const QByteArray& html, int status) {
    Response response;
    response.status = status;
    response.body = html;
    return response;
}

LoopbackHTTPServer::Response LoopbackHTTPServer::image(const QByteArray& bytes, const QByteArray& type) {
    Response response;
    response.contentType = type;
    response.body = bytes;
    return response;
}

LoopbackHTTPServer::Response LoopbackHTTPServer::redirect(const QUrl& location, int status) {
    Response response;
    response.status = status;
    response.contentType = "text/plain";
    response.headers.append({"Location", location.toEncoded()});
    return response;
}

LoopbackHTTPServer::Response LoopbackHTTPServer::stalled() {
    Response response;
    response.stall = true;
    return response;
}

void LoopbackHTTPServer::hold(const QString& path) {
    QMutexLocker lock(&impl_->mutex);
    impl_->heldPaths.insert(path);
}

// Answers with the response set at this moment, not the one in place when the request came, so a
// test may hold a path first and choose its answer later. Taking the list out means that a second
// call finds nothing to answer.
void LoopbackHTTPServer::release(const QString& path) {
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->context,
        [impl, path] {
            Response response;
            {
                QMutexLocker lock(&impl->mutex);
                impl->heldPaths.remove(path);
                response = impl->responseFor(path);
            }
            const QList<QPointer<QTcpSocket>> sockets = impl->heldSockets.take(path);
            for (const QPointer<QTcpSocket>& socket : sockets) {
                if (socket) {
                    Impl::answer(socket, response);
                }
            }
        },
        Qt::BlockingQueuedConnection);
}

int LoopbackHTTPServer::hits(const QString& path) const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->hits.value(path, 0);
}

int LoopbackHTTPServer::totalHits() const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->totalHits;
}

int LoopbackHTTPServer::connections() const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->connections;
}

qint64 LoopbackHTTPServer::bytesWritten() const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->bytesWritten;
}

}  // namespace quenbrook::test
