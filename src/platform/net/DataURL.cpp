/*
 * Turns a data: URL into bytes by working on its encoded text. The first comma splits header from
 * payload, and the header then picks one of two paths: Base64, or percent-decoding followed by a
 * UTF-8 check. Failures are reported through the result's status, with its bytes left empty.
 */
#include "platform/net/DataURL.h"

#include <QStringDecoder>

namespace quenbrook::platform {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Stops at the first malformed escape, leaving `out` half filled, so callers must ignore `out`
// when this returns false.
bool strictPercentDecode(const QByteArray& in, QByteArray& out) {
    out.clear();
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '%') {
            out.append(c);
            continue;
        }
        if (i + 2 >= in.size()) {
            return false;
        }
        const int hi = hexValue(in.at(i + 1));
        const int lo = hexValue(in.at(i + 2));
        if (hi < 0 || lo < 0) {
            return false;
        }
        // For "%41" the digits give 4 * 16 + 1 = 65, the byte 'A'.
        out.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

}  // namespace

DataURL::Result DataURL::decode(const QUrl& url) {
    Result result;
    const QByteArray text = url.toEncoded();
    const qsizetype comma = text.indexOf(',');
    if (comma < 0) {
        result.status = Status::MissingSeparator;
        return result;
    }
    constexpr qsizetype kSchemeLength = 5;  // "data:"
    // In "data:text/plain,hi" the comma is at 15, so the header is the 10 characters from 5; in
    // "data:,hi" it is at 5 and the header is empty.
    result.header = comma > kSchemeLength ? text.mid(kSchemeLength, comma - kSchemeLength) : QByteArray();
    const QByteArray payload = text.mid(comma + 1);
    if (result.header.toLower().contains("base64")) {
        // The URL's encoded form may carry percent-escapes of alphabet characters.
        QByteArray unescaped;
        // A malformed escape does not fail this path; the payload is then read as it stands.
        const QByteArray source = strictPercentDecode(payload, unescaped) ? unescaped : payload;
        result.bytes = QByteArray::fromBase64(source);
        result.status = Status::Decoded;
        return result;
    }
    QByteArray decoded;
    if (!strictPercentDecode(payload, decoded)) {
        result.status = Status::InvalidEncoding;
        return result;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text8 = utf8.decode(decoded);  // decoding is lazy: the conversion runs here
    Q_UNUSED(text8);
    if (utf8.hasError()) {
        result.status = Status::InvalidEncoding;
        return result;
    }
    result.bytes = decoded;
    result.status = Status::Decoded;
    return result;
}

}  // namespace quenbrook::platform
