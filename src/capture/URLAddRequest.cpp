/*
 * Turns the raw text of an add request into cleaned parameters and decides whether the address in
 * it may be added. parseURLAddParameters uses QUrl only as a gate and takes the query from
 * RawURLReader; it cleans the title, browser and favicon but passes the url value on untouched.
 * That value is judged separately by validatedAddURL, so a request that parses is not yet an
 * accepted one. Refused requests and addresses come back as an empty optional with the reason
 * logged, and no state is kept between calls.
 */
#include "capture/URLAddRequest.h"

#include "capture/RawURLReader.h"
#include "kit/logging/QBDiagnosticLog.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace quenbrook {

namespace {

QString category() {
    return QString(URLAddRequest::kLogCategory);
}

// Looks for NUL, CR and LF only; tabs and other control characters pass.
bool hasLineControl(const QString& text) {
    return text.contains(QChar(0)) || text.contains(QChar('\r')) || text.contains(QChar('\n'));
}

// Schemes that would make a stored page drive this program itself or run script when opened.
bool isDisallowedScheme(const QString& lowerScheme) {
    // The argument must already be lower case. The prefix test covers forms such as
    // "quenbrook-add", while a scheme like "quenbrooks" is not caught by either comparison.
    return lowerScheme == QLatin1String("javascript") || lowerScheme == QLatin1String("quenbrook") ||
           lowerScheme.startsWith(QLatin1String("quenbrook-"));
}

}  // namespace

// Absence from this list refuses nothing: validatedAddURL only writes a debug line for other
// schemes and goes on.
const QStringList& URLAddRequest::recognizedURLSchemes() {
    static const QStringList schemes = {
        "http",           "https",  "ftp",    "sftp",     "file",     "mailto", "tel",   "sms",    "facetime",
        "facetime-audio", "maps",   "notes",  "calendar", "contacts", "music",  "tv",    "books",  "photos",
        "shortcuts",      "safari", "chrome", "firefox",  "edge",     "brave",  "opera", "vivaldi"};
    return schemes;
}

// All or nothing: a query that cannot be read or a repeated name refuses the whole request.
// Unreadable text, a missing query and repeats log malformedParameters; a readable query without a
// usable address logs missingURL.
std::optional<URLAddParameters> URLAddRequest::parseURLAddParameters(const QString& rawURL) {
    const auto malformed = [] {
        logURLSchemeError({URLSchemeError::Kind::malformedParameters, {}});
        return std::nullopt;
    };
    // Qt's strict parser only decides whether the text is a URL at all.
    if (!QUrl(rawURL, QUrl::StrictMode).isValid()) {
        return malformed();
    }
    const RawURLReader::RawURLParts parts = RawURLReader::splitRawURL(rawURL);
    if (!parts.query) {
        return malformed();
    }
    const auto items = RawURLReader::queryItems(*parts.query);
    if (!items) {
        return malformed();
    }
    // Names are tracked apart from values because an item without a value never enters the hash.
    // With "title&title=x" only the set notices the repeat.
    QSet<QString> seen;
    QHash<QString, QString> values;
    for (const RawURLReader::QueryItem& item : *items) {
        if (seen.contains(item.name)) {
            return malformed();
        }
        seen.insert(item.name);
        if (item.value) {
            values.insert(item.name, *item.value);
        }
    }
    // value() yields an empty string for an absent key, so a missing url and an empty one end the
    // same way.
    if (values.isEmpty() || values.value(QStringLiteral("url")).isEmpty()) {
        logURLSchemeError({URLSchemeError::Kind::missingURL, {}});
        return std::nullopt;
    }
    std::optional<QString> browser;
    // The first key present wins, even when its value is empty: an empty browser beside
    // source=Safari gives no browser at all, since source is no longer looked at.
    for (const char* key : {"browser", "source", "app"}) {
        const auto found = values.constFind(QString::fromLatin1(key));
        if (found != values.constEnd()) {
            browser = *found;
            break;
        }
    }
    const auto optionalValue = [&](const char* key) -> std::optional<QString> {
        const auto found = values.constFind(QString::fromLatin1(key));
        return found == values.constEnd() ? std::nullopt : std::optional<QString>(*found);
    };
    URLAddParameters parameters;
    // Made afresh on each parse, so reading the same text twice gives two different IDs.
    parameters.diagnosticID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    parameters.title = sanitizedText(optionalValue("title"));
    parameters.urlString = values.value(QStringLiteral("url"));
    parameters.faviconString = sanitizedFaviconString(optionalValue("favicon"));
    parameters.browserString = sanitizedText(browser);
    return parameters;
}

// Counts grapheme clusters, so a surrogate pair or a letter with its combining marks is not cut in
// half. The result can therefore hold more code units than the limit: "e", a combining acute and
// "x" with limit 1 give the first two units.
QString URLAddRequest::prefixGraphemes(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;  // never more clusters than code units
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            return text;
        }
        position = next;
        ++count;
    }
    return text.left(position);
}

// CR is dropped and LF becomes a space, so "a\r\nb" turns into "a b" with a single space.
// Emptiness is tested last because a text of nothing but NULs survives trimming and only becomes
// empty after the removals.
std::optional<QString> URLAddRequest::sanitizedText(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    QString cleaned = text->trimmed();
    cleaned.remove(QChar(0));
    cleaned.remove(QChar('\r'));
    cleaned.replace(QChar('\n'), QChar(' '));
    cleaned = prefixGraphemes(cleaned, kMaxTextGraphemes);
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    return cleaned;
}

// An icon address that is too long is dropped rather than shortened, as a cut address would name
// something else.
std::optional<QString> URLAddRequest::sanitizedFaviconString(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || hasLineControl(trimmed)) {
        return std::nullopt;
    }
    // UTF-8 is never shorter than the UTF-16 length / 1 and at most three bytes per unit.
    if (trimmed.size() > kMaxFaviconBytes || trimmed.toUtf8().size() > kMaxFaviconBytes) {
        return std::nullopt;
    }
    return trimmed;
}

// Length and control characters are checked before the text is parsed. The length counts UTF-16
// units: 8191 pass, 8192 do not. An unrecognized scheme or a private host is only logged and does
// not stop the address.
std::optional<QUrl> URLAddRequest::validatedAddURL(const QString& urlString) {
    const auto refuse = [](const char* word) {
        QBDiagnosticLog::debug(category(), QString::fromLatin1(word));
        return std::nullopt;
    };
    if (urlString.isEmpty() || urlString.size() > kMaxURLLength) {
        return refuse(kInvalidLength);
    }
    if (hasLineControl(urlString)) {
        return refuse(kInvalidControlCharacters);
    }
    // Strict mode matters here: QUrl's default tolerant mode would repair some mistakes and accept
    // the text.
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid()) {
        return refuse(kInvalidURL);
    }
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) {
        return refuse(kMissingScheme);
    }
    if (isDisallowedScheme(scheme)) {
        return refuse(kDisallowedScheme);
    }
    if (!recognizedURLSchemes().contains(scheme)) {
        QBDiagnosticLog::debug(category(), QString(kUnrecognizedScheme));
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QString host = url.host();
        if (host.isEmpty()) {
            return refuse(kMissingHost);
        }
        if (isPrivateNetworkHost(host)) {
            QBDiagnosticLog::debug(category(), QString(kPrivateNetworkDestination));
        }
    }
    return url;
}

// Compares the text of the host and resolves no names. IPv6 is matched without brackets, which is
// how QUrl::host() returns it.
bool URLAddRequest::isPrivateNetworkHost(const QString& host) {
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") ||
           lower == QLatin1String("::1") || lower.startsWith(QLatin1String("192.168.")) ||
           lower.startsWith(QLatin1String("10.")) || lower.startsWith(QLatin1String("172."));
}

// The lookup ignores case and outer spaces. A name outside the table keeps its spelling except for
// the first letter: "zen browser" becomes "Zen browser".
QString URLAddRequest::normalizedBrowserName(const QString& name) {
    static const QHash<QString, QString> table = {{"chrome", "Chrome"},
                                                  {"google chrome", "Chrome"},
                                                  {"chromium", "Chrome"},
                                                  {"firefox", "Firefox"},
                                                  {"mozilla firefox", "Firefox"},
                                                  {"safari", "Safari"},
                                                  {"safari browser", "Safari"},
                                                  {"edge", "Edge"},
                                                  {"microsoft edge", "Edge"},
                                                  {"msedge", "Edge"},
                                                  {"brave", "Brave"},
                                                  {"brave browser", "Brave"},
                                                  {"opera", "Opera"},
                                                  {"opera browser", "Opera"},
                                                  {"vivaldi", "Vivaldi"},
                                                  {"vivaldi browser", "Vivaldi"},
                                                  {"arc", "Arc"},
                                                  {"arc browser", "Arc"},
                                                  {"atlas", "Atlas"},
                                                  {"atlas browser", "Atlas"}};
    const auto found = table.constFind(name.toLower().trimmed());
    if (found != table.constEnd()) {
        return *found;
    }
    if (name.isEmpty()) {
        return name;
    }
    // Taking a whole cluster keeps a letter stored as a surrogate pair together when it is
    // upper-cased.
    const QString first = prefixGraphemes(name, 1);
    return first.toUpper() + name.mid(first.size());
}

void URLAddRequest::logURLSchemeError(const URLSchemeError& error) {
    const QString text = error.logText();
    QBDiagnosticLog::warning(category(), text);
    if (error.kind == URLSchemeError::Kind::rateLimitExceeded) {
        QBDiagnosticLog::debug(category(), QString(kNotificationRequiredPrefix) + text);
    }
}

// The comparison with the unknown marker is case-sensitive and comes before normalisation, which
// would change the first letter.
std::optional<QString> URLAddRequest::sourceName(const URLAddParameters& parameters) {
    if (!parameters.browserString ||
        *parameters.browserString == QLatin1String(URLAddParameters::kUnknownValue)) {
        return std::nullopt;
    }
    return normalizedBrowserName(*parameters.browserString);
}

}  // namespace quenbrook
