#pragma once

#include "capture/LocalHTTPRequest.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace quenbrook {

// Turns the bytes received so far on one connection into a request, a failure to answer, or
// "read on". Stateless: every call starts from the beginning of the buffer.
class HTTPRequestParser {
  public:
    struct Limits {
        qint64 requestBodyBytes = 1048576;
        qint64 headerBytes = 16384;
        qint64 requestLineBytes = 4096;
        qint64 headerCount = 64;
    };

    struct Failure {
        int status = 0;
        QString code;
        QString message;
        bool operator==(const Failure&) const = default;
    };

    struct Incomplete {
        bool operator==(const Incomplete&) const = default;
    };

    // complete request, failure, or incomplete
    using Outcome = std::variant<LocalHTTPRequest, Failure, Incomplete>;

    HTTPRequestParser() = default;
    explicit HTTPRequestParser(Limits limits) : limits_(limits) {}

    const Limits& limits() const { return limits_; }
    Outcome parse(const QByteArray& buffer) const;

    // "req_" followed by a new random UUID as 32 lower-case hex digits.
    static QString makeDiagnosticID();

  private:
    Limits limits_;
};

}  // namespace quenbrook
