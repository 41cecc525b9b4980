/*
 * Cuts a URL into its pieces by searching for delimiters in the text, without changing case or
 * escapes. `splitRawURL` yields the raw query, `queryItems` divides it, and `percentDecodeStrict`
 * decodes each name and value only after the division, so an escaped "&" or "=" never acts as a
 * separator. The functions keep no state.
 */
#include "capture/RawURLReader.h"

#include <QByteArray>
#include <QStringDecoder>

namespace quenbrook {

namespace {

// Returns -1 for anything but a hex digit, which the decoder takes as a broken escape.
int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

}  // namespace

RawURLReader::RawURLParts RawURLReader::splitRawURL(const QString& text) {
    RawURLParts parts;
    QString rest = text;
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0) {
        rest.truncate(fragment);
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    const qsizetype firstDelimiter = [&] {
        qsizetype best = -1;
        for (QChar c : {QChar('/'), QChar('?')}) {
            const qsizetype at = rest.indexOf(c);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
            }
        }
        return best;
    }();
    // A colon ends a scheme only when it comes before any "/" or "?" and is not the first
    // character; "/a:b" has no scheme.
    if (colon > 0 && (firstDelimiter < 0 || colon < firstDelimiter)) {
        parts.scheme = rest.left(colon);
        rest = rest.mid(colon + 1);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    parts.path = rest;
    if (rest.startsWith(QLatin1String("//"))) {
        QString authority = rest.mid(2);
        const qsizetype slash = authority.indexOf(QLatin1Char('/'));
        parts.path = slash >= 0 ? authority.mid(slash) : QString();
        if (slash >= 0) {
            authority.truncate(slash);
        }
        // The last "@" ends the user information, which may hold another one.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            authority = authority.mid(at + 1);
        }
        // The colons of a bracketed IPv6 address are not port separators, so such a host is kept
        // whole, including any port behind it.
        if (!authority.startsWith(QLatin1Char('['))) {
            const qsizetype port = authority.indexOf(QLatin1Char(':'));
            if (port >= 0) {
                authority.truncate(port);
            }
        }
        parts.host = authority;
    }
    return parts;
}

std::optional<QString> RawURLReader::percentDecodeStrict(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) {
        return text;
    }
    const QByteArray encoded = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    // Bytes are collected first and read as UTF-8 at the end, since one character can span several
    // escapes: "%C3%A9" is a single letter.
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= encoded.size()) {
            return std::nullopt;
        }
        const int high = hexValue(QChar::fromLatin1(encoded.at(i + 1)));
        const int low = hexValue(QChar::fromLatin1(encoded.at(i + 2)));
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Stateless makes an unfinished character at the end an error, so "%C3" alone is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<QList<RawURLReader::QueryItem>> RawURLReader::queryItems(const QString& rawQuery) {
    QList<QueryItem> items;
    if (rawQuery.isEmpty()) {
        return items;
    }
    // "a=1&b&c=" gives "1", no value and an empty value; "x=y=z" has the value "y=z". An empty
    // piece, as in "a&&b", becomes an item with an empty name.
    for (const QString& piece : rawQuery.split(QLatin1Char('&'))) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        QueryItem item;
        auto name = percentDecodeStrict(equals < 0 ? piece : piece.left(equals));
        if (!name) {
            return std::nullopt;
        }
        item.name = *name;
        if (equals >= 0) {
            auto value = percentDecodeStrict(piece.mid(equals + 1));
            if (!value) {
                return std::nullopt;
            }
            item.value = *value;
        }
        items.append(item);
    }
    return items;
}

}  // namespace quenbrook
