#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace quenbrook::platform {

// Error codes of the URL loader, in the numbering callers already know (-1001 is a time-out).
enum class URLLoadingErrorCode : long {
    Unknown = -1,
    Cancelled = -999,
    BadURL = -1000,
    TimedOut = -1001,
    UnsupportedURL = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    TooManyRedirects = -1007,
    BadServerResponse = -1011,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    // Our own: the outbound guard refused the peer address before connecting.
    AddressRefused = -1300,
};

inline constexpr QLatin1StringView kURLLoadingErrorDomain{"URLLoadingErrorDomain"};

inline Error makeURLLoadingError(URLLoadingErrorCode code, const QString& message) {
    return Error(QString(kURLLoadingErrorDomain), static_cast<long>(code), message);
}

inline bool isURLLoadingError(const Error& error, URLLoadingErrorCode code) {
    return error.domain == QLatin1String(kURLLoadingErrorDomain) && error.code == static_cast<long>(code);
}

}  // namespace quenbrook::platform
