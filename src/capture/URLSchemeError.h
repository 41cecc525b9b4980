/*
 * Describes one refused add-URL request as a kind plus an optional detail, and turns the kind into
 * a fixed log line.
 */
#pragma once

#include <QString>

namespace quenbrook {

// Why an add-URL request was refused; `logText` is the warning written for it.
struct URLSchemeError {
    enum class Kind { unsupportedHost, invalidURLFormat, rateLimitExceeded, missingURL, malformedParameters };

    // A default-constructed error already counts as malformed parameters, so code that reports
    // another reason must set the kind.
    Kind kind = Kind::malformedParameters;
    // The host for unsupportedHost, the address for invalidURLFormat.
    QString detail;

    static constexpr QLatin1StringView kUnsupportedHostText{"unsupportedHost"};
    static constexpr QLatin1StringView kInvalidURLFormatText{"invalidURLFormat"};
    static constexpr QLatin1StringView kRateLimitExceededText{"Rate limit exceeded for URL scheme requests"};
    static constexpr QLatin1StringView kMissingURLText{"No URL provided in quenbrook-add:// scheme"};
    static constexpr QLatin1StringView kMalformedParametersText{"Malformed parameters in URL scheme request"};

    // The text depends on the kind alone; `detail` is not part of it, so a caller that wants the
    // host or address logged has to add it.
    QString logText() const {
        switch (kind) {
            case Kind::unsupportedHost:
                return QString(kUnsupportedHostText);
            case Kind::invalidURLFormat:
                return QString(kInvalidURLFormatText);
            case Kind::rateLimitExceeded:
                return QString(kRateLimitExceededText);
            case Kind::missingURL:
                return QString(kMissingURLText);
            case Kind::malformedParameters:
                // Shares the return after the switch, which also gives every path a value.
                break;
        }
        return QString(kMalformedParametersText);
    }
};

}  // namespace quenbrook
