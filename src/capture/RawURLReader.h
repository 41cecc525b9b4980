#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quenbrook {

// Reads a URL as written, before any decoding: Qt's parser lower-cases hosts and rewrites escapes, and
// cannot tell "a" from "a=" in a query.
class RawURLReader {
  public:
    RawURLReader() = delete;

    // The pieces of a URL as written.
    struct RawURLParts {
        QString scheme;
        std::optional<QString> host;   // absent without "//" authority
        std::optional<QString> query;  // absent without "?"; ends at "#"
        QString path;                  // after the authority, up to "?" or "#"
    };
    static RawURLParts splitRawURL(const QString& text);

    struct QueryItem {
        QString name;
        std::optional<QString> value;  // absent for an item without "="
        bool operator==(const QueryItem&) const = default;
    };
    // Splits on "&", then at the first "="; strict percent-decoding ("+" stays "+"). Nothing when an
    // escape is broken or the decoded bytes are not UTF-8. An empty query has no items.
    static std::optional<QList<QueryItem>> queryItems(const QString& rawQuery);
    // Decodes %XX escapes only; nothing for a broken escape or bytes that are not UTF-8.
    static std::optional<QString> percentDecodeStrict(const QString& text);
};

}  // namespace quenbrook
