#pragma once

#include "capture/URLAddParameters.h"
#include "capture/URLSchemeError.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quenbrook {

// A quenbrook-add request (also the local API's page request): reading its query, cleaning its texts
// and validating the address to add.
class URLAddRequest {
  public:
    URLAddRequest() = delete;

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
    static constexpr QLatin1StringView kUnrecognizedScheme{"unrecognizedScheme"};
    static constexpr const char* kMissingHost = "missingHost";
    static constexpr QLatin1StringView kPrivateNetworkDestination{"privateNetworkDestination"};
    static constexpr QLatin1StringView kNotificationRequiredPrefix{"notificationRequired reason="};

    static const QStringList& recognizedURLSchemes();

    // Reads the query into parameters (the raw text, never Qt's re-serialised form); logs its own
    // refusal and returns nothing then.
    static std::optional<URLAddParameters> parseURLAddParameters(const QString& rawURL);
    static std::optional<QString> sanitizedText(const std::optional<QString>& text);
    static std::optional<QString> sanitizedFaviconString(const std::optional<QString>& text);
    // The URL when the address may be added; logs the reason of a refusal at debug level.
    static std::optional<QUrl> validatedAddURL(const QString& urlString);
    static bool isPrivateNetworkHost(const QString& host);
    static QString normalizedBrowserName(const QString& name);
    static void logURLSchemeError(const URLSchemeError& error);
    // The browser name stored with the item, or nothing for an absent or "unknown" one.
    static std::optional<QString> sourceName(const URLAddParameters& parameters);

    // The first `limit` extended grapheme clusters of the text.
    static QString prefixGraphemes(const QString& text, int limit);
};

}  // namespace quenbrook
