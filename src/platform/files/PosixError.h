#pragma once

#include "platform/foundation/Error.h"

#include <cstring>

namespace quenbrook::platform {

inline constexpr QLatin1StringView kPosixErrorDomain{"POSIX"};

// An error value for a failed system call on `path`, with errno as its code.
inline Error posixError(int errorNumber, const QString& path) {
    Error error(QString(kPosixErrorDomain), errorNumber,
                QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber))));
    error.userInfo.insert(QStringLiteral("path"), path);
    return error;
}

}  // namespace quenbrook::platform
