#pragma once

#include "platform/foundation/Error.h"

#include <cstring>

namespace quenbrook::platform {

inline constexpr const char* kPosixErrorDomain = "POSIX";

// An error value for a failed system call on `path`, with errno as its code.
inline Error posixError(int errorNumber, const QString& path) {
    Error error(QString::fromLatin1(kPosixErrorDomain), errorNumber,
                QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber))));
    error.userInfo.insert(QStringLiteral("path"), path);
    return error;
}

}  // namespace quenbrook::platform
