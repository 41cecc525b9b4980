/*
 * Decides which browser origins get an answer and whether a Host header names this loopback
 * server. The origin checks share one built-in set and one prefix list, each built on first use
 * and never changed. normalizedAllowedOrigins filters a list of origins down to those two groups,
 * and corsOrigin takes a stored set as it comes, without filtering it again. Nothing is kept
 * between calls.
 */
#include "capture/LocalAPIOriginPolicy.h"

#include "QuenbrookVersion.h"

#include <limits>

namespace quenbrook {

const std::set<QString>& LocalAPIOriginPolicy::builtInAllowedOrigins() {
    static const std::set<QString> origins{QStringLiteral(QUENBROOK_LOCAL_API_WEB_ORIGIN)};
    return origins;
}

const QStringList& LocalAPIOriginPolicy::extensionOriginPrefixes() {
    static const QStringList prefixes{QStringLiteral("chrome-extension://"),
                                      QStringLiteral("moz-extension://"),
                                      QStringLiteral("safari-web-extension://")};
    return prefixes;
}

bool LocalAPIOriginPolicy::hasExtensionOriginPrefix(const QString& origin) {
    for (const QString& prefix : extensionOriginPrefixes()) {
        if (origin.startsWith(prefix, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> LocalAPIOriginPolicy::corsOrigin(const QString& origin, bool allowExtensionPages,
                                                        const std::set<QString>& storedAllowedOrigins,
                                                        bool allowNullOrigin) {
    const QString trimmed = origin.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (builtInAllowedOrigins().count(trimmed)) {
        return trimmed;
    }
    // Tested before the stored set, so a stored "null" entry cannot override allowNullOrigin.
    if (trimmed == QLatin1String("null")) {
        return allowNullOrigin ? std::optional<QString>(trimmed) : std::nullopt;
    }
    // An extension origin stored by name passes here even when allowExtensionPages is false; that
    // flag only opens the door to unlisted ones.
    if (storedAllowedOrigins.count(trimmed)) {
        return trimmed;
    }
    if (allowExtensionPages && hasExtensionOriginPrefix(trimmed)) {
        return trimmed;
    }
    return std::nullopt;
}

std::set<QString> LocalAPIOriginPolicy::normalizedAllowedOrigins(const QStringList& origins) {
    std::set<QString> kept;
    for (const QString& entry : origins) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty() &&
            (hasExtensionOriginPrefix(trimmed) || builtInAllowedOrigins().count(trimmed))) {
            kept.insert(trimmed);
        }
    }
    return kept;
}

bool LocalAPIOriginPolicy::isAllowedHost(const std::optional<QString>& host, std::optional<int> serverPort) {
    if (!host) {
        return false;
    }
    const QString text = host->trimmed().toLower();
    if (text.isEmpty()) {
        return false;
    }
    // Splits at the last colon: "localhost:8080" gives "localhost" and "8080", while "[::1]:8080"
    // gives "[::1]", which the name check refuses.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    const QString hostPart = colon < 0 ? text : text.left(colon);
    if (hostPart != QLatin1String("127.0.0.1") && hostPart != QLatin1String("localhost")) {
        return false;
    }
    // A host without a port passes whatever serverPort is.
    if (colon < 0) {
        return true;
    }
    const QString portText = text.mid(colon + 1);
    qsizetype i = 0;
    bool negative = false;
    if (i < portText.size() && (portText[i] == QLatin1Char('+') || portText[i] == QLatin1Char('-'))) {
        negative = portText[i] == QLatin1Char('-');
        ++i;
    }
    // Refuses "localhost:" and a lone sign, which would otherwise leave value at 0 with no digit
    // read.
    if (i == portText.size()) {
        return false;
    }
    qint64 value = 0;
    for (; i < portText.size(); ++i) {
        const char16_t c = portText[i].unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
        // Checks before multiplying, since signed overflow is undefined. With value
        // 922337203685477580, a next digit of 7 just fits and 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10) {
            // Beyond the 64-bit range: not a number. (A negative value fails below anyway.)
            return false;
        }
        value = value * 10 + (c - u'0');
    }
    if (negative || value < 1) {
        return false;
    }
    // Compares numbers, not text, so "+8080" and "08080" both match port 8080.
    return !serverPort || static_cast<qint64>(*serverPort) == value;
}

}  // namespace quenbrook
