#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace quenbrook::platform {

// An error value: a domain, a code, the text shown to the user and, optionally, the error that caused
// it. Cheap to copy; the cause is shared.
struct Error {
    QString domain;
    long code = 0;
    QString message;
    QVariantMap userInfo;
    std::shared_ptr<const Error> underlying;

    Error() = default;
    Error(QString domain, long code, QString message = {}, std::shared_ptr<const Error> underlying = nullptr)
        : domain(std::move(domain)),
          code(code),
          message(std::move(message)),
          underlying(std::move(underlying)) {}

    bool isNull() const { return domain.isEmpty() && code == 0 && message.isEmpty(); }

    // A copy of this error with `cause` attached as its underlying error.
    Error causedBy(const Error& cause) const {
        Error copy = *this;
        copy.underlying = std::make_shared<const Error>(cause);
        return copy;
    }
};

}  // namespace quenbrook::platform
