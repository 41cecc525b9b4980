#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QUrl>

namespace quenbrook::platform {

// What came back with a body: the final address after redirects and the status line.
struct URLResponse {
    QUrl url;
    // The HTTP status; 0 for a locally decoded data: URL.
    int statusCode = 0;
    QByteArray contentType;
    // The body was longer than the request's limit and was cut.
    bool bodyTruncated = false;
    // The address the last connection went to (null when none was made).
    QHostAddress peerAddress;
};

}  // namespace quenbrook::platform
