#pragma once

#include <QByteArray>
#include <QUrl>

namespace quenbrook::platform {

// The payload of a data: URL, decoded without any request.
class DataURL {
  public:
    enum class Status { Decoded, MissingSeparator, InvalidEncoding };
    struct Result {
        Status status = Status::InvalidEncoding;
        QByteArray header;  // between "data:" and the comma
        QByteArray bytes;
    };

    // Header and payload split at the first comma of the URL's encoded form; a header containing
    // "base64" (any case) reads the payload as Base64, ignoring characters outside its alphabet;
    // otherwise the payload's percent-encoding is removed and must leave valid UTF-8.
    static Result decode(const QUrl& url);
};

}  // namespace quenbrook::platform
