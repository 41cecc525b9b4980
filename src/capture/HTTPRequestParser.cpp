/*
 * Parses one HTTP/1.x request from the bytes a connection has received so far. Size limits come
 * first, then the search for the blank line that ends the headers, then the request line, the
 * headers and last the body. A buffer that is still too short gives Incomplete, and the caller has
 * to come back with the same bytes plus the new ones, because nothing is kept between calls. Each
 * failure carries the status, code and message for the answer, and the first broken rule decides
 * which one it is.
 */
#include "capture/HTTPRequestParser.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUuid>

#include <limits>

namespace quenbrook {

namespace {

using Failure = HTTPRequestParser::Failure;

Failure failure(int status, const char* code, const char* message) {
    return Failure{status, QString::fromLatin1(code), QString::fromLatin1(message)};
}

// An optional sign and one or more decimal digits, nothing else, within the signed 64-bit range.
std::optional<qint64> decimalInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that the smallest 64-bit value still fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Tests for overflow before the multiplication, since signed overflow is undefined. With
        // value -922337203685477580, digit 8 gives a bound of -922337203685477580 and is accepted
        // as exactly the smallest value; digit 9 gives -922337203685477579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // Without a minus sign this stands for 9223372036854775808, one more than qint64 can hold, so
    // it cannot be negated.
    if (value == std::numeric_limits<qint64>::min()) {
        return std::nullopt;
    }
    return -value;
}

}  // namespace

QString HTTPRequestParser::makeDiagnosticID() {
    return QStringLiteral("req_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
}

HTTPRequestParser::Outcome HTTPRequestParser::parse(const QByteArray& buffer) const {
    // The 4 is the length of the blank-line separator. With the default limits the cap is 16384 +
    // 1048576 + 4 = 1064964 bytes.
    if (buffer.size() > limits_.headerBytes + limits_.requestBodyBytes + 4) {
        return failure(413, "payload_too_large", "Request too large");
    }
    const qsizetype blank = buffer.indexOf("\r\n\r\n");
    if (blank < 0) {
        if (buffer.size() > limits_.headerBytes) {
            return failure(431, "headers_too_large", "Request headers too large");
        }
        return Incomplete{};
    }
    if (blank > limits_.headerBytes) {
        return failure(431, "headers_too_large", "Request headers too large");
    }

    // Strict decoding: a byte sequence that is not UTF-8 fails instead of turning into U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a proxy that does its work only when converted, so the QString type must
    // stay: with auto, hasError() would be asked before anything was decoded. The body is left out
    // and may hold any bytes.
    const QString section = decoder.decode(QByteArrayView(buffer.constData(), blank));
    if (decoder.hasError()) {
        return failure(400, "bad_request", "Invalid header encoding");
    }

    const QStringList lines = section.split(QStringLiteral("\r\n"));
    if (lines.isEmpty() || lines.first().isEmpty()) {
        return failure(400, "bad_request", "Missing request line");
    }
    const QString& requestLine = lines.first();
    // The limit is in bytes, so the line is measured as UTF-8 again and not in UTF-16 units.
    if (requestLine.toUtf8().size() > limits_.requestLineBytes) {
        return failure(400, "bad_request", "Request line too long");
    }
    // Runs of spaces count as one separator, so "GET  /a HTTP/1.1" still gives three tokens.
    const QStringList tokens = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.size() != 3) {
        return failure(400, "bad_request", "Malformed request line");
    }
    const QString version = tokens[2].toUpper();
    if (version != QLatin1String("HTTP/1.1") && version != QLatin1String("HTTP/1.0")) {
        return failure(400, "bad_request", "Unsupported HTTP version");
    }

    LocalHTTPRequest request;
    request.method = tokens[0].toUpper();
    request.target = tokens[1];

    qint64 headerLines = 0;
    qint64 contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty()) {
            continue;
        }
        if (++headerLines > limits_.headerCount) {
            return failure(431, "headers_too_large", "Too many headers");
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            return failure(400, "bad_request", "Malformed header");
        }
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (name.isEmpty()) {
            return failure(400, "bad_request", "Empty header name");
        }
        // The first value of a repeated header is kept. Content-Length is the exception, because
        // two values could disagree on where the body ends. Repeats still count towards the header
        // limit.
        if (request.headers.count(name)) {
            if (name == QLatin1String("content-length")) {
                return failure(400, "bad_request", "Duplicate Content-Length");
            }
            continue;
        }
        request.headers.emplace(name, value);
        // The end of the body is worked out from Content-Length alone, so a body framed in another
        // way cannot be read.
        if (name == QLatin1String("transfer-encoding")) {
            return failure(400, "bad_request", "Transfer-Encoding is not supported");
        }
        if (name == QLatin1String("content-length")) {
            const std::optional<qint64> length = decimalInteger(value);
            if (!length || *length < 0) {
                return failure(400, "bad_request", "Invalid Content-Length");
            }
            if (*length > limits_.requestBodyBytes) {
                return failure(413, "payload_too_large", "Request body exceeds limit");
            }
            contentLength = *length;
        }
    }

    const qsizetype bodyStart = blank + 4;
    // With the blank line at 40 the body starts at 44, and a Content-Length of 10 needs 54 bytes
    // in the buffer. Without the header the length is 0 and the request is complete at once; bytes
    // past the body are left out.
    if (buffer.size() - bodyStart < contentLength) {
        return Incomplete{};
    }
    request.body = buffer.mid(bodyStart, static_cast<qsizetype>(contentLength));
    const qsizetype question = request.target.indexOf(QLatin1Char('?'));
    request.path = question < 0 ? request.target : request.target.left(question);
    request.diagnosticID = makeDiagnosticID();
    return request;
}

}  // namespace quenbrook
