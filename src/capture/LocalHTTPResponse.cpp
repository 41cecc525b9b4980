/*
 * Builds the HTTP responses of the local API and turns them into bytes. jsonError wraps a code and
 * message in the common error object and passes it to json, which fills in status, headers and
 * body; serialized then writes these out unchanged. Content-Length is set in json, so code that
 * alters the body afterwards must update it.
 */
#include "capture/LocalHTTPResponse.h"

#include "kit/logging/QBDiagnosticLog.h"

#include <QJsonDocument>

namespace quenbrook {

// Every response built here starts from these; "close" tells the client that the connection ends
// after this answer.
std::map<QString, QString> LocalHTTPResponse::baseHeaders() {
    return {{QStringLiteral("Connection"), QStringLiteral("close")},
            {QStringLiteral("Server"), QStringLiteral("QuenbrookLocalHTTP/1")}};
}

QString LocalHTTPResponse::reasonPhraseFor(int status) {
    switch (status) {
        case 200:
            return QStringLiteral("OK");
        case 202:
            return QStringLiteral("Accepted");
        case 204:
            return QStringLiteral("No Content");
        case 400:
            return QStringLiteral("Bad Request");
        case 401:
            return QStringLiteral("Unauthorized");
        case 403:
            return QStringLiteral("Forbidden");
        case 404:
            return QStringLiteral("Not Found");
        case 405:
            return QStringLiteral("Method Not Allowed");
        case 413:
            return QStringLiteral("Payload Too Large");
        case 415:
            return QStringLiteral("Unsupported Media Type");
        case 429:
            return QStringLiteral("Too Many Requests");
        case 431:
            return QStringLiteral("Request Header Fields Too Large");
        case 500:
            return QStringLiteral("Internal Server Error");
        case 501:
            return QStringLiteral("Not Implemented");
        // A status without an entry still gives a valid status line, such as "HTTP/1.1 418 Error".
        default:
            return QStringLiteral("Error");
    }
}

LocalHTTPResponse LocalHTTPResponse::json(int status, const QJsonObject& object) {
    LocalHTTPResponse response;
    response.statusCode = status;
    response.reasonPhrase = reasonPhraseFor(status);
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (response.body.isEmpty()) {
        response.body = QByteArrayLiteral("{\"success\":false}");
    }
    response.headers = baseHeaders();
    response.headers[QStringLiteral("Content-Type")] = QStringLiteral("application/json; charset=utf-8");
    // The body is UTF-8 by now, so this counts bytes, not characters: an "é" adds 2.
    response.headers[QStringLiteral("Content-Length")] = QString::number(response.body.size());
    return response;
}

LocalHTTPResponse LocalHTTPResponse::jsonError(int status, const QString& code, const QString& message) {
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return json(status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}});
}

QByteArray LocalHTTPResponse::serialized() const {
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + reasonPhrase.toUtf8() + "\r\n";
    const auto breaksLine = [](const QString& text) {
        return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    };
    // A line break inside a header would end it early and let the rest pass as another header or
    // as the body, so such a header is left out and the others are still sent.
    for (const auto& [name, value] : headers) {
        if (breaksLine(name) || breaksLine(value)) {
            QBDiagnosticLog::warning(
                QStringLiteral("HTTP"),
                QStringLiteral("headerDropped name=") +
                    QString(name).replace(QLatin1Char('\r'), u' ').replace(QLatin1Char('\n'), u' '));
            continue;
        }
        out += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    }
    // The empty line ends the headers and is needed even when there is no body.
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace quenbrook
