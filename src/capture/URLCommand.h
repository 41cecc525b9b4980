#pragma once

#include "capture/URLAddParameters.h"
#include "capture/URLAddSubmissionResult.h"
#include "capture/URLSchemeError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace quenbrook {

struct URLAddEnvironment;

// The add-URL pipeline of the quenbrook-add scheme: reading, cleaning and validating a request, and
// carrying an accepted one through the rate limit and the capture filter to the stored item. The local
// HTTP API uses the same cleaning, validation and submission.
class URLCommand {
  public:
    static constexpr const char* kLogCategory = "Capture";
    static constexpr const char* kRequiredHost = "url";

    static constexpr int kMaxTextGraphemes = 1000;
    static constexpr qsizetype kMaxFaviconBytes = 1048576;
    static constexpr qsizetype kMaxURLLength = 8191;

    // Words of the address checks (debug lines).
    static constexpr const char* kInvalidLength = "invalidLength";
    static constexpr const char* kInvalidControlCharacters = "invalidControlCharacters";
    static constexpr const char* kInvalidURL = "invalidURL";
    static constexpr const char* kMissingScheme = "missingScheme";
    static constexpr const char* kDisallowedScheme = "disallowedScheme";
    static constexpr const char* kUnrecognizedScheme = "unrecognizedScheme";
    static constexpr const char* kMissingHost = "missingHost";
    static constexpr const char* kPrivateNetworkDestination = "privateNetworkDestination";
    static constexpr const char* kNotificationRequiredPrefix = "notificationRequired reason=";

    static const QStringList& recognizedURLSchemes();

    // The pieces of a URL as written, before any decoding: Qt's parser lower-cases hosts and rewrites
    // escapes, and cannot tell "a" from "a=" in a query.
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

    // --- Dispatch by scheme ---

    static constexpr const char* kNoMatchingMethodFormat =
        "Couldn't find matching method to handle URL scheme: %1";
    static constexpr const char* kAddRecentRefusedFormat = "Refused quenbrook-add-recent URL: %1";

    // "quenbrook-add-recent" gives "QuenbrookAddRecent": "-" ends a word, each word capitalised.
    static QString stringForMethodFromScheme(const QString& scheme);
    // Runs the handler "performScheme<word>WithURL" of the URL's scheme; an unknown scheme is only
    // logged. Answers whether a handler ran. Main thread.
    static bool performWithURL(const QString& rawURL);
    static void performSchemeQuenbrookAddWithURL(const QString& rawURL);
    static void performSchemeQuenbrookAddRecentWithURL(const QString& rawURL);
    static void performSchemeQuenbrookEmptyListWithURL(const QString& rawURL);

    // A quenbrook-add-recent command: the file to add and the optional values of its query.
    struct AddRecentRequest {
        QString path;
        QString source;  // null when absent
        QString callbackURL;
        QString displayPath;
        QString bundleID;
        bool operator==(const AddRecentRequest&) const = default;
    };
    // The path is percent-decoded and must be absolute, with no host other than an empty one; query
    // values are strictly percent-decoded ("+" stays "+") and the last of a repeated name wins. Nothing
    // (and the reason in `problem`) for anything else.
    static std::optional<AddRecentRequest> addRecentRequestFromURL(const QString& rawURL,
                                                                   QString* problem = nullptr);

    // --- Reading and cleaning a request ---

    // The quenbrook-add request as received (the raw text, never Qt's re-serialised form).
    static void handleQuenbrookAddURL(const QString& rawURL);
    // Reads the query into parameters; logs its own refusal and returns nothing then.
    static std::optional<URLAddParameters> parseURLAddParameters(const QString& rawURL);
    static std::optional<QString> sanitizedText(const std::optional<QString>& text);
    static std::optional<QString> sanitizedFaviconString(const std::optional<QString>& text);
    // The URL when the address may be added; logs the reason of a refusal at debug level.
    static std::optional<QUrl> validatedAddURL(const QString& urlString);
    static bool isPrivateNetworkHost(const QString& host);
    static QString normalizedBrowserName(const QString& name);
    static void logURLSchemeError(const URLSchemeError& error);

    // The first `limit` extended grapheme clusters of the text.
    static QString prefixGraphemes(const QString& text, int limit);

    // --- Submission ---

    // The scheme's entry: rate limit, host, parameters, Safari note, submission. Main thread.
    static void handleAddURL(const QString& rawURL);
    static void handleAddURL(const QString& rawURL, const URLAddEnvironment& environment);
    // Validates, asks the capture filter and returns; fetching and storing run later.
    static URLAddSubmissionResult submitURLAdd(const URLAddParameters& parameters);
    static URLAddSubmissionResult submitURLAdd(const URLAddParameters& parameters,
                                               const URLAddEnvironment& environment);
    static void continueAllowedURLAdd(const URLAddParameters& parameters, const QUrl& url,
                                      const URLAddEnvironment& environment);
    // A PNG icon by the address's scheme for addresses that have no page to take an icon from.
    // Main thread (icon theme lookups).
    static std::optional<QByteArray> fallbackIconForURL(const QUrl& url,
                                                        const URLAddEnvironment& environment);
    static void storeURLItem(const URLAddParameters& parameters, const QUrl& url,
                             const std::optional<QByteArray>& iconData, std::function<void()> completion,
                             const URLAddEnvironment& environment);
    // The browser name stored with the item, or nothing for an absent or "unknown" one.
    static std::optional<QString> sourceName(const URLAddParameters& parameters);

    // The address as handed to the filter and stored: the input text itself, which parsed as `url`.
    static QString absoluteString(const URLAddParameters& parameters) { return parameters.urlString; }

    static constexpr const char* kUntitledURL = "Untitled URL";
    static constexpr const char* kLabelProvided = "provided";
    static constexpr const char* kLabelAutomatic = "automatic";
    static constexpr const char* kLabelScheme = "scheme";
};

}  // namespace quenbrook
