#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace quenbrook::test {

// A small HTTP/1.1 server on a loopback address and a free port, on a thread of its own, that answers
// each path with a scripted response, can stall, and counts what it was asked for. Unknown paths get
// 404 with an empty body.
class LoopbackHTTPServer {
  public:
    struct Response {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Reads the request and never answers (the connection stays open).
        bool stall = false;
    };

    explicit LoopbackHTTPServer(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")));
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    bool isListening() const;
    quint16 port() const;
    QHostAddress address() const;
    // http://<address>:<port><path>
    QUrl url(const QString& path) const;
    // "<address>:<port>"
    QString authority() const;

    void setResponse(const QString& path, Response response);
    static Response page(const QByteArray& html, int status = 200);
    static Response image(const QByteArray& bytes, const QByteArray& type = "image/png");
    static Response redirect(const QUrl& location, int status = 302);
    static Response stalled();

    // Requests for the path (with its query) are read and counted but not answered until `release`.
    void hold(const QString& path);
    // Answers every held request for the path with its response as it is now, and stops holding it.
    void release(const QString& path);

    // Requests read for the path (with its query).
    int hits(const QString& path) const;
    int totalHits() const;
    int connections() const;
    // Bytes of answers handed to the kernel so far.
    qint64 bytesWritten() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenbrook::test
