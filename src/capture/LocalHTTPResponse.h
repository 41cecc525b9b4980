#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>

namespace quenbrook {

// One answer of the local HTTP API.
struct LocalHTTPResponse {
    int statusCode = 200;
    QString reasonPhrase;
    std::map<QString, QString> headers;  // kept sorted by name, which is the order they are written in
    QByteArray body;

    // "Connection: close" and "Server: QuenbrookLocalHTTP/1", which every answer starts from.
    static std::map<QString, QString> baseHeaders();
    static QString reasonPhraseFor(int status);

    // A compact JSON body with its Content-Type and Content-Length.
    static LocalHTTPResponse json(int status, const QJsonObject& object);
    // {"success":false,"error":{"code":...,"message":...}}
    static LocalHTTPResponse jsonError(int status, const QString& code, const QString& message);

    // Status line, header lines in name order, blank line, body. A header whose name or value holds a
    // CR or LF is left out (and logged): it would end the header early and let a value write headers.
    QByteArray serialized() const;
};

}  // namespace quenbrook
