/*
 * Runs the commands that reach the program as URLs of its own schemes. performWithURL turns the
 * scheme into a handler name and calls that handler, which adds a page, adds a recent path or
 * empties the list. A page request passes the rate limit, the host check and parsing, then
 * validation and the capture filter, and only after an allow decision are its icon and any missing
 * title gathered and the item handed to the store. The outside steps are functions in
 * URLAddEnvironment that may be unset, so they are tested before use. Filter decisions and fetches
 * can finish later, so their callbacks hold copies, and the diagnosticID ties the log lines of one
 * request together.
 */
#include "capture/URLCommand.h"

#include "capture/URLAddEnvironment.h"
#include "capture/URLFilteringCache.h"
#include "capture/URLSchemeRateLimiter.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "kit/logging/Log.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "shell/automation/QBScriptingServices.h"

#include <QHash>
#include <QIcon>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <memory>

namespace quenbrook {

namespace {

QString category() {
    return QString::fromLatin1(URLCommand::kLogCategory);
}

// The tail brings its own leading space, as in " received", which gives "request=<id> received".
// The flag changes only the log level.
void requestLine(const QString& diagnosticID, const QString& tail, bool warning = false) {
    const QString line = QStringLiteral("request=") + diagnosticID + tail;
    if (warning) {
        QBDiagnosticLog::warning(category(), line);
    } else {
        QBDiagnosticLog::debug(category(), line);
    }
}

// Gives -1 for anything that is not an ASCII hex digit; percentDecodeStrict tests the sign to
// refuse a bad escape.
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

bool hasLineControl(const QString& text) {
    return text.contains(QChar(0)) || text.contains(QChar('\r')) || text.contains(QChar('\n'));
}

// Schemes that would make a stored page drive this program itself or run script when opened.
bool isDisallowedScheme(const QString& lowerScheme) {
    // Compares exactly, so the caller has to lower-case the scheme first, as validatedAddURL does.
    return lowerScheme == QLatin1String("javascript") || lowerScheme == QLatin1String("quenbrook") ||
           lowerScheme.startsWith(QLatin1String("quenbrook-"));
}

// The names are in order of preference and the first that draws wins. A null icon means that none
// did, and the callers have to test for it.
QIcon firstThemeIcon(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // A theme without the name still hands out an icon object; only one that draws counts.
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull() && !icon.pixmap(32).isNull()) {
            return icon;
        }
    }
    return {};
}

QIcon folderIcon() {
    return firstThemeIcon({"folder", "inode-directory"});
}
QIcon messageIcon() {
    return firstThemeIcon({"message-rfc822", "mail-message", "mail-read", "mail-unread", "mail-read-symbolic",
                           "mail-unread-symbolic"});
}
// Besides ftp and sftp, this is the last resort for schemes whose handling application yields no
// icon.
QIcon urlTypeIcon() {
    return firstThemeIcon({"text-html", "applications-internet", "text-x-generic"});
}

// On the main thread the block has finished when this returns; from another thread it is only
// queued. A block must therefore own what it uses and not refer to the caller's locals.
void onMainThread(std::function<void()> block) {
    if (platform::DispatchQueue::isMainThread()) {
        block();
    } else {
        platform::DispatchQueue::main().async(std::move(block));
    }
}

}  // namespace

// Serves the debug line in validatedAddURL only; a scheme missing here is still accepted.
const QStringList& URLCommand::recognizedURLSchemes() {
    static const QStringList schemes = {
        "http",           "https",  "ftp",    "sftp",     "file",     "mailto", "tel",   "sms",    "facetime",
        "facetime-audio", "maps",   "notes",  "calendar", "contacts", "music",  "tv",    "books",  "photos",
        "shortcuts",      "safari", "chrome", "firefox",  "edge",     "brave",  "opera", "vivaldi"};
    return schemes;
}

// --- Reading a request ---

URLCommand::RawURLParts URLCommand::splitRawURL(const QString& text) {
    RawURLParts parts;
    QString rest = text;
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0) {
        rest.truncate(fragment);
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    // A colon ends a scheme only if it comes before the first "/" or "?". In "/a:b" the slash is
    // at 0 and the colon at 2, so there is no scheme and the whole text is the path.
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
    if (colon > 0 && (firstDelimiter < 0 || colon < firstDelimiter)) {
        parts.scheme = rest.left(colon);
        rest = rest.mid(colon + 1);
    }
    // Only the first "?" separates; later ones belong to the query. Without a "?" the query stays
    // unset, while a trailing "?" gives an empty one: parseURLAddParameters reports the first as
    // malformed and the second as a missing address.
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    parts.path = rest;
    // The host is set only after "//". In "///tmp/x" it is set but empty and the path is "/tmp/x",
    // a form that addRecentRequestFromURL accepts.
    if (rest.startsWith(QLatin1String("//"))) {
        QString authority = rest.mid(2);
        const qsizetype slash = authority.indexOf(QLatin1Char('/'));
        parts.path = slash >= 0 ? authority.mid(slash) : QString();
        if (slash >= 0) {
            authority.truncate(slash);
        }
        // Drops user information; the last "@" counts, in case the user part contains one itself.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            authority = authority.mid(at + 1);
        }
        // A bracketed IPv6 address contains colons that do not introduce a port, so it is left as
        // it stands.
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

// Undoes percent escapes and gives nothing if an escape is incomplete, is not hex, or the bytes
// are not valid UTF-8. All bytes are collected before decoding because one character can span
// several escapes: "%C3%A9" becomes two bytes and then "é". A "+" stays a plus sign and does not
// become a space.
std::optional<QString> URLCommand::percentDecodeStrict(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) {
        return text;
    }
    const QByteArray encoded = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both digits must exist: in "a%4" the "%" is at index 1, and 1 + 2 reaches the size 3, so
        // the text is refused.
        if (i + 2 >= encoded.size()) {
            return std::nullopt;
        }
        const int high = hexValue(QChar::fromLatin1(encoded.at(i + 1)));
        const int low = hexValue(QChar::fromLatin1(encoded.at(i + 2)));
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "%41" this is 4 * 16 + 1 = 65, the letter "A". Moving on by two leaves the index on
        // the last digit, and the loop's own increment steps past it.
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Stateless makes a character cut off at the end count as an error; otherwise the decoder
    // would hold it back waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// Splits at "&" and at the first "=" before decoding, so "%26" and "%3D" inside a value stay data,
// and "url=a=b" gives the value "a=b". One piece that cannot be decoded refuses the whole query.
std::optional<QList<URLCommand::QueryItem>> URLCommand::queryItems(const QString& rawQuery) {
    QList<QueryItem> items;
    // Splitting an empty string would give one empty piece and so an item with an empty name.
    if (rawQuery.isEmpty()) {
        return items;
    }
    for (const QString& piece : rawQuery.split(QLatin1Char('&'))) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        QueryItem item;
        auto name = percentDecodeStrict(equals < 0 ? piece : piece.left(equals));
        if (!name) {
            return std::nullopt;
        }
        item.name = *name;
        // "name" leaves the value unset while "name=" sets an empty one; both readers of the list
        // depend on this difference.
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

void URLCommand::handleQuenbrookAddURL(const QString& rawURL) {
    handleAddURL(rawURL);
}

// Takes the request apart without judging the address itself, which submitURLAdd does later. Each
// refusal is logged here, so handleAddURL can simply return when nothing comes back.
std::optional<URLAddParameters> URLCommand::parseURLAddParameters(const QString& rawURL) {
    const auto malformed = [] {
        logURLSchemeError({URLSchemeError::Kind::malformedParameters, {}});
        return std::nullopt;
    };
    // Qt's strict parser only decides whether the text is a URL at all.
    if (!QUrl(rawURL, QUrl::StrictMode).isValid()) {
        return malformed();
    }
    const RawURLParts parts = splitRawURL(rawURL);
    if (!parts.query) {
        return malformed();
    }
    const auto items = queryItems(*parts.query);
    if (!items) {
        return malformed();
    }
    QSet<QString> seen;
    QHash<QString, QString> values;
    for (const QueryItem& item : *items) {
        // A repeated name is refused instead of letting the first or last value win. Names are
        // compared after decoding, so "url" and "%75rl" count as the same one.
        if (seen.contains(item.name)) {
            return malformed();
        }
        seen.insert(item.name);
        if (item.value) {
            values.insert(item.name, *item.value);
        }
    }
    // Also catches a query whose items all lack "=", since those never reach the hash.
    if (values.isEmpty() || values.value(QStringLiteral("url")).isEmpty()) {
        logURLSchemeError({URLSchemeError::Kind::missingURL, {}});
        return std::nullopt;
    }
    std::optional<QString> browser;
    // Falls through to the next key only when a key is absent, not when its value is empty.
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
    parameters.diagnosticID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    parameters.title = sanitizedText(optionalValue("title"));
    // Taken over without trimming or cleaning, unlike the texts around it, so validatedAddURL sees
    // any line break and refuses the address.
    parameters.urlString = values.value(QStringLiteral("url"));
    parameters.faviconString = sanitizedFaviconString(optionalValue("favicon"));
    parameters.browserString = sanitizedText(browser);
    return parameters;
}

// The limit is in user-visible characters, not code units, so the returned text can be longer than
// the limit in size(). normalizedBrowserName relies on this with limit 1 to get a whole first
// letter.
QString URLCommand::prefixGraphemes(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;  // never more clusters than code units
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        // toNextBoundary gives -1 once the end has been passed: the text has fewer clusters than
        // the limit and is returned whole.
        if (next < 0) {
            return text;
        }
        position = next;
        ++count;
    }
    return text.left(position);
}

// Used for texts from the request and for titles read from a page. The result is either unset or
// not empty, so callers need no separate test for an empty string.
std::optional<QString> URLCommand::sanitizedText(const std::optional<QString>& text) {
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

// Returns the trimmed text or nothing. A line break or NUL inside drops the icon address, yet the
// request itself goes on without it.
std::optional<QString> URLCommand::sanitizedFaviconString(const std::optional<QString>& text) {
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

// The debug word names the first check that failed; submitURLAdd adds the request's own lines. An
// unrecognized scheme and a private host are noted without refusing.
std::optional<QUrl> URLCommand::validatedAddURL(const QString& urlString) {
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
        QBDiagnosticLog::debug(category(), QString::fromLatin1(kUnrecognizedScheme));
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QString host = url.host();
        if (host.isEmpty()) {
            return refuse(kMissingHost);
        }
        if (isPrivateNetworkHost(host)) {
            QBDiagnosticLog::debug(category(), QString::fromLatin1(kPrivateNetworkDestination));
        }
    }
    return url;
}

// A textual test whose result only leads to a debug line in validatedAddURL.
bool URLCommand::isPrivateNetworkHost(const QString& host) {
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") ||
           lower == QLatin1String("::1") || lower.startsWith(QLatin1String("192.168.")) ||
           lower.startsWith(QLatin1String("10.")) || lower.startsWith(QLatin1String("172."));
}

// Maps the spellings in the table to one display name, so "msedge" and "Microsoft Edge" both
// become "Edge". Other names get only their first letter raised.
QString URLCommand::normalizedBrowserName(const QString& name) {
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
    const QString first = prefixGraphemes(name, 1);
    return first.toUpper() + name.mid(first.size());
}

// Logs every error as a warning; a hit rate limit also gets a debug line that carries the
// notification prefix in front of the same text.
void URLCommand::logURLSchemeError(const URLSchemeError& error) {
    const QString text = error.logText();
    QBDiagnosticLog::warning(category(), text);
    if (error.kind == URLSchemeError::Kind::rateLimitExceeded) {
        QBDiagnosticLog::debug(category(), QString::fromLatin1(kNotificationRequiredPrefix) + text);
    }
}

// --- Submission ---

std::optional<QString> URLCommand::sourceName(const URLAddParameters& parameters) {
    // Nothing is returned for an absent browser or the unknown marker, so the filter and the store
    // receive no source name instead of a placeholder.
    if (!parameters.browserString ||
        *parameters.browserString == QLatin1String(URLAddParameters::kUnknownValue)) {
        return std::nullopt;
    }
    return normalizedBrowserName(*parameters.browserString);
}

void URLCommand::handleAddURL(const QString& rawURL) {
    handleAddURL(rawURL, URLAddEnvironment::shared());
}

// The limiter is asked before anything is read, so malformed requests are put to it as well. After
// that the order is host, parameters, extension note and submission, and each refusal ends the
// request with a log line.
void URLCommand::handleAddURL(const QString& rawURL, const URLAddEnvironment& environment) {
    URLSchemeRateLimiter& limiter =
        environment.limiter ? *environment.limiter : URLSchemeRateLimiter::shared();
    if (!limiter.checkRequest()) {
        logURLSchemeError({URLSchemeError::Kind::rateLimitExceeded, {}});
        return;
    }
    const RawURLParts parts = splitRawURL(rawURL);
    // The splitter does not change case, so only the exact host text passes. A URL without "//"
    // has no host, is treated as having an empty one and is refused.
    if (parts.host.value_or(QString()) != QLatin1String(kRequiredHost)) {
        logURLSchemeError({URLSchemeError::Kind::unsupportedHost, parts.host.value_or(QString())});
        return;
    }
    const auto parameters = parseURLAddParameters(rawURL);
    if (!parameters) {
        return;
    }
    // sourceName has already normalised the name, so "safari browser" is noted here too.
    if (const auto source = sourceName(*parameters); source && *source == QLatin1String("Safari")) {
        BrowserExtensionSuggestionManager::noteExtensionUsed(SupportedBrowser::Browser::safari);
    }
    submitURLAdd(*parameters, environment);
}

URLAddSubmissionResult URLCommand::submitURLAdd(const URLAddParameters& parameters) {
    return submitURLAdd(parameters, URLAddEnvironment::shared());
}

// Returns without waiting for the page. For a deferred decision "accepted" means only that the
// request was taken: the filter can still turn it down later, and then nothing is stored and only
// the log shows it.
URLAddSubmissionResult URLCommand::submitURLAdd(const URLAddParameters& parameters,
                                                const URLAddEnvironment& environment) {
    const QString id = parameters.diagnosticID;
    requestLine(id, QStringLiteral(" received"));
    const auto url = validatedAddURL(parameters.urlString);
    if (!url) {
        requestLine(id, QStringLiteral(" rejected reason=invalid-url"), true);
        logURLSchemeError({URLSchemeError::Kind::invalidURLFormat, parameters.urlString});
        return URLAddSubmissionResult::invalidURL(parameters.urlString);
    }
    const std::shared_ptr<URLFilteringCache> filter =
        environment.filter ? environment.filter : URLFilteringCache::shared();
    // Handles a decision, immediate or delivered later on the main queue.
    auto handle = [parameters, url = *url, environment](URLFilteringCache::Decision decision) {
        // The lambda holds copies of the parameters, address and environment because a deferred
        // decision arrives after submitURLAdd has returned.
        switch (decision) {
            case URLFilteringCache::Decision::allow:
                requestLine(parameters.diagnosticID, QStringLiteral(" filter=allow"));
                continueAllowedURLAdd(parameters, url, environment);
                return URLAddSubmissionResult::accepted();
            case URLFilteringCache::Decision::filter:
                requestLine(parameters.diagnosticID, QStringLiteral(" filter=reject"));
                return URLAddSubmissionResult::filtered();
            case URLFilteringCache::Decision::unavailable:
                break;
        }
        // Without a usable filter the page is refused, so nothing is stored undecided. The caller
        // sees the same result as for a real rejection; the warning line tells them apart.
        requestLine(parameters.diagnosticID, QStringLiteral(" filter=unavailable"), true);
        return URLAddSubmissionResult::filtered();
    };
    // The callback drops the handler's result, since the caller has had its answer by then. This
    // relies on evaluate using the callback only when it reports a deferred decision; otherwise an
    // allowed page would be continued twice.
    const auto evaluation = filter->evaluate(absoluteString(parameters), sourceName(parameters),
                                             [handle](URLFilteringCache::Decision d) { handle(d); });
    if (evaluation.deferred) {
        requestLine(id, QStringLiteral(" filter=deferred"));
        return URLAddSubmissionResult::accepted();
    }
    return handle(evaluation.decision);
}

// Takes one of two routes. Web pages go through fetchPageMetadata, which can supply the title and
// icon; other addresses keep the title they came with and get the provided icon or one chosen by
// scheme. Each route ends in storeURLItem.
void URLCommand::continueAllowedURLAdd(const URLAddParameters& parameters, const QUrl& url,
                                       const URLAddEnvironment& environment) {
    const QString scheme = url.scheme().toLower();
    const bool hasFavicon = parameters.faviconString &&
                            *parameters.faviconString != QLatin1String(URLAddParameters::kUnknownValue);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        std::optional<QUrl> faviconURL;
        if (hasFavicon) {
            const QUrl parsed(*parameters.faviconString, QUrl::StrictMode);
            // An icon address that does not parse is ignored, and the page is handled as if none
            // had been given.
            if (parsed.isValid()) {
                faviconURL = parsed;
            }
        }
        // A title given with the request wins; the page's title is used only when there is none.
        const bool needsTitle = !parameters.title.has_value();
        auto finish = [parameters, url, needsTitle, environment](URLAddEnvironment::PageMetadata metadata) {
            // The lambda is not mutable, so its captured parameters are const and the title has to
            // be set on a copy.
            URLAddParameters stored = parameters;
            if (needsTitle) {
                // Page titles get the same cleaning and length cap as titles from a request.
                stored.title =
                    sanitizedText(metadata.title ? metadata.title : QString::fromLatin1(kUntitledURL));
            }
            const QString label =
                QString::fromLatin1(metadata.faviconProvided ? kLabelProvided : kLabelAutomatic);
            storeURLItem(
                stored, url, metadata.faviconData,
                [id = stored.diagnosticID, label] {
                    requestLine(id, QStringLiteral(" completed icon=") + label);
                },
                environment);
        };
        if (environment.fetchPageMetadata) {
            environment.fetchPageMetadata(url, needsTitle, faviconURL, parameters.diagnosticID,
                                          std::move(finish));
        } else {
            // Without a fetcher the page is still stored, going through the same code with empty
            // metadata.
            finish({});
        }
        return;
    }

    // Addresses without a page: the provided icon, else one by scheme; the title as given.
    auto storeWithFallback = [parameters, url, environment] {
        // The icon fetch may call back on another thread, while theme icons need the main one.
        onMainThread([parameters, url, environment] {
            const auto icon = environment.fallbackIcon ? environment.fallbackIcon(url)
                                                       : fallbackIconForURL(url, environment);
            storeURLItem(
                parameters, url, icon,
                [id = parameters.diagnosticID] {
                    requestLine(id, QStringLiteral(" completed icon=") + QLatin1String(kLabelScheme));
                },
                environment);
        });
    };
    const QUrl faviconURL = hasFavicon ? QUrl(*parameters.faviconString, QUrl::StrictMode) : QUrl();
    if (hasFavicon && faviconURL.isValid() && environment.fetchProvidedFavicon) {
        environment.fetchProvidedFavicon(faviconURL, [parameters, url, environment,
                                                      storeWithFallback](std::optional<QByteArray> data) {
            // Either this branch or the fallback below stores the item, not both; the return keeps
            // a successful fetch from adding it a second time.
            if (data) {
                storeURLItem(
                    parameters, url, data,
                    [id = parameters.diagnosticID] {
                        requestLine(id, QStringLiteral(" completed icon=") + QLatin1String(kLabelProvided));
                    },
                    environment);
                return;
            }
            requestLine(parameters.diagnosticID, QStringLiteral(" iconFallback=scheme"));
            storeWithFallback();
        });
        return;
    }
    storeWithFallback();
}

// Picks an icon from the scheme alone and never contacts the address. Nothing is returned if there
// is no scheme, no converter in the environment or no icon that draws, and the item is then stored
// without one.
std::optional<QByteArray> URLCommand::fallbackIconForURL(const QUrl& url,
                                                         const URLAddEnvironment& environment) {
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || !environment.storableIconData) {
        return std::nullopt;
    }
    QIcon icon;
    if (scheme == QLatin1String("file")) {
        icon = folderIcon();
    } else if (scheme == QLatin1String("mailto")) {
        icon = messageIcon();
    } else if (scheme == QLatin1String("ftp") || scheme == QLatin1String("sftp")) {
        icon = urlTypeIcon();
    } else {
        // Asks the desktop which application opens the scheme, so a "tel" address shows the icon
        // of the program that handles calls. With no handler, or a handler without an icon, the
        // generic one is used.
        const QString handler = platform::AppRegistry::defaultHandlerForURIScheme(scheme);
        if (!handler.isEmpty()) {
            icon = platform::AppRegistry::iconForApplication(handler);
        }
        if (icon.isNull()) {
            icon = urlTypeIcon();
        }
    }
    if (icon.isNull()) {
        return std::nullopt;
    }
    // 128 is the size asked for; an icon that has only smaller images can come back smaller.
    const QImage image = icon.pixmap(QSize(128, 128)).toImage();
    if (image.isNull()) {
        return std::nullopt;
    }
    return environment.storableIconData(image);
}

// Hands the item to the environment's store and passes the completion along, to run when the store
// calls back. If no store is set, an error is logged and the completion does not run, so no
// "completed" line appears for that request.
void URLCommand::storeURLItem(const URLAddParameters& parameters, const QUrl& url,
                              const std::optional<QByteArray>& iconData, std::function<void()> completion,
                              const URLAddEnvironment& environment) {
    Q_UNUSED(url);
    if (!environment.addURLItem) {
        QBDiagnosticLog::error(category(), QStringLiteral("request=") + parameters.diagnosticID +
                                               QStringLiteral(" storeUnavailable"));
        return;
    }
    environment.addURLItem(absoluteString(parameters), parameters.title, iconData, sourceName(parameters),
                           parameters.diagnosticID, [completion = std::move(completion)] {
                               // Calling an empty std::function throws, so a caller may pass none.
                               if (completion) {
                                   completion();
                               }
                           });
}

// ---- dispatch by scheme ------------------------------------------------------------------------------

QString URLCommand::stringForMethodFromScheme(const QString& scheme) {
    // Builds the middle of a handler name: "quenbrook-add" becomes "quenbrook add" and then
    // "QuenbrookAdd". The rest of each word is lower-cased, so a scheme in capitals gives the same
    // name, and empty parts from doubled hyphens are skipped.
    QString spaced = scheme;
    spaced.replace(QLatin1Char('-'), QLatin1Char(' '));
    static const QRegularExpression wordBreak(QStringLiteral("\\s+"));
    QString word;
    for (const QString& part : spaced.split(wordBreak, Qt::SkipEmptyParts)) {
        word += part.left(1).toUpper() + part.mid(1).toLower();
    }
    return word;
}

// True means that a handler was found and called, not that its request succeeded; refusals inside
// a handler are only logged. A new scheme needs an entry whose key matches what
// stringForMethodFromScheme builds from it.
bool URLCommand::performWithURL(const QString& rawURL) {
    using Handler = void (*)(const QString&);
    // Handlers by method name, so a scheme reaches the handler its capitalised name spells.
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("performSchemeQuenbrookAddWithURL"), &performSchemeQuenbrookAddWithURL},
        {QStringLiteral("performSchemeQuenbrookAddRecentWithURL"), &performSchemeQuenbrookAddRecentWithURL},
        {QStringLiteral("performSchemeQuenbrookEmptyListWithURL"), &performSchemeQuenbrookEmptyListWithURL},
    };
    const QString scheme = splitRawURL(rawURL).scheme;
    const QString method = QStringLiteral("performScheme%1WithURL").arg(stringForMethodFromScheme(scheme));
    const auto handler = handlers.constFind(method);
    // The call below dereferences the iterator, so the end case has to leave here.
    if (scheme.isEmpty() || handler == handlers.constEnd()) {
        QB_LOG_WARN(QString::fromLatin1(kNoMatchingMethodFormat).arg(scheme));
        return false;
    }
    (*handler)(rawURL);
    return true;
}

void URLCommand::performSchemeQuenbrookAddWithURL(const QString& rawURL) {
    handleQuenbrookAddURL(rawURL);
}

// Parsing and action are kept apart: addRecentRequestFromURL only reports the problem, and it is
// logged here. The path is passed on as text, without checking that it exists.
void URLCommand::performSchemeQuenbrookAddRecentWithURL(const QString& rawURL) {
    QString problem;
    const auto request = addRecentRequestFromURL(rawURL, &problem);
    if (!request) {
        QB_LOG_WARN(QString::fromLatin1(kAddRecentRefusedFormat).arg(problem));
        return;
    }
    const QBScriptingServices& services = QBScriptingServices::shared();
    if (QBScriptingServices::isBound(bool(services.addPath), "addPath")) {
        services.addPath(request->path, request->source, request->callbackURL, request->displayPath,
                         request->bundleID);
    }
}

// Nothing in the URL is read; the scheme alone is the whole command.
void URLCommand::performSchemeQuenbrookEmptyListWithURL(const QString& /*rawURL*/) {
    const QBScriptingServices& services = QBScriptingServices::shared();
    if (QBScriptingServices::isBound(bool(services.removeAllItems), "removeAllItems")) {
        services.removeAllItems();
    }
}

// The reason is written only on refusal, and the pointer may be null. Unlike parseURLAddParameters
// it needs no query, ignores unknown names and lets the last of several equal names win.
std::optional<URLCommand::AddRecentRequest> URLCommand::addRecentRequestFromURL(const QString& rawURL,
                                                                                QString* problem) {
    const auto refuse = [problem](const char* reason) -> std::optional<AddRecentRequest> {
        if (problem) {
            *problem = QString::fromLatin1(reason);
        }
        return std::nullopt;
    };
    if (!QUrl(rawURL, QUrl::StrictMode).isValid()) {
        return refuse("not a valid URL");
    }
    const RawURLParts parts = splitRawURL(rawURL);
    // A host would otherwise vanish silently: "//tmp/x" names host "tmp" and path "/x".
    if (parts.host && !parts.host->isEmpty()) {
        return refuse("the URL names a host");
    }
    // Decoding after the split keeps escaped delimiters in the file name: "/a%3Fb" becomes "/a?b"
    // instead of a path with a query.
    const std::optional<QString> path = percentDecodeStrict(parts.path);
    if (!path) {
        return refuse("the path is not properly percent-encoded UTF-8");
    }
    // Tested on the decoded path because "%00" turns into a NUL only then. A URL such as
    // "quenbrook-add-recent:tmp/x" fails here, as its path does not begin with "/".
    if (!path->startsWith(QLatin1Char('/')) || path->contains(QChar(0))) {
        return refuse("the path is not absolute");
    }
    AddRecentRequest request;
    request.path = *path;
    if (parts.query) {
        const auto items = queryItems(*parts.query);
        if (!items) {
            return refuse("the query is not properly percent-encoded UTF-8");
        }
        // Ties each query name to the member it fills. The pointers refer to the local request and
        // are used only while it stays in place.
        const std::pair<const char*, QString*> fields[] = {{"source", &request.source},
                                                           {"callbackURL", &request.callbackURL},
                                                           {"displayPath", &request.displayPath},
                                                           {"bundleID", &request.bundleID}};
        for (const QueryItem& item : *items) {
            for (const auto& [name, field] : fields) {
                // Null and empty are kept apart for the receiver: "source" without "=" gives a
                // null string, while "source=" gives an empty one that is not null.
                if (item.name == QLatin1String(name)) {
                    // An item without "=" has no value; an empty value is still a value.
                    *field = !item.value            ? QString()
                             : item.value->isNull() ? QStringLiteral("")
                                                    : *item.value;
                }
            }
        }
    }
    return request;
}

}  // namespace quenbrook
