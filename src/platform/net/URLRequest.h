#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace quenbrook::platform {

// One GET request of the URL loader.
struct URLRequest {
    QUrl url;
    // Seconds without any data before the request gives up (an idle limit, not a total one).
    double timeoutInterval = 60.0;
    // Most body bytes taken; 0 takes everything.
    qint64 maxBodyBytes = 0;
    // With a limit: true delivers the first bytes (cut back to a whole UTF-8 character) and stops
    // reading; false fails the request with DataLengthExceedsMaximum.
    bool truncateOversizedBody = false;
    // The page the user's request itself named: connections to its scheme, host and port skip the
    // outbound address check, so the user's own intranet or local pages can be read. Only the address
    // that page's connection used counts (`trustedPeer`; when null, the first address this request
    // connects to for that origin is pinned). Every other origin, port or address goes through the
    // guard. Empty: every connection goes through the guard.
    QUrl trustedOrigin;
    QHostAddress trustedPeer;

    URLRequest() = default;
    explicit URLRequest(QUrl u, double timeout = 60.0) : url(std::move(u)), timeoutInterval(timeout) {}
};

}  // namespace quenbrook::platform
