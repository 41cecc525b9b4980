#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace quenbrook {

// One parsed request of the local HTTP API.
struct LocalHTTPRequest {
    // "req_" and 32 lower-case hex digits; follows the request through the log and back to the client.
    QString diagnosticID;
    QString method;                      // upper case
    QString target;                      // as received
    QString path;                        // the target without its query
    std::map<QString, QString> headers;  // lower-case names, trimmed values, first one wins
    QByteArray body;

    std::optional<QString> header(const QString& lowerCaseName) const {
        auto it = headers.find(lowerCaseName);
        if (it == headers.end()) {
            return std::nullopt;
        }
        return it->second;
    }
};

}  // namespace quenbrook
