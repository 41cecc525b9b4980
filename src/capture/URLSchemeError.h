#pragma once

#include <QString>

namespace quenbrook {

// Why an add-URL request was refused; `logText` is the warning written for it.
struct URLSchemeError {
    enum class Kind { unsupportedHost, invalidURLFormat, rateLimitExceeded, missingURL, malformedParameters };

    Kind kind = Kind::malformedParameters;
    // The host for unsupportedHost, the address for invalidURLFormat.
    QString detail;

    static constexpr const char* kUnsupportedHostText = "unsupportedHost";
    static constexpr const char* kInvalidURLFormatText = "invalidURLFormat";
    static constexpr const char* kRateLimitExceededText = "Rate limit exceeded for URL scheme requests";
    static constexpr const char* kMissingURLText = "No URL provided in quenbrook-add:// scheme";
    static constexpr const char* kMalformedParametersText = "Malformed parameters in URL scheme request";

    QString logText() const {
        switch (kind) {
            case Kind::unsupportedHost:
                return QString::fromLatin1(kUnsupportedHostText);
            case Kind::invalidURLFormat:
                return QString::fromLatin1(kInvalidURLFormatText);
            case Kind::rateLimitExceeded:
                return QString::fromLatin1(kRateLimitExceededText);
            case Kind::missingURL:
                return QString::fromLatin1(kMissingURLText);
            case Kind::malformedParameters:
                break;
        }
        return QString::fromLatin1(kMalformedParametersText);
    }
};

}  // namespace quenbrook
