#pragma once

#include <QString>

#include <optional>

namespace quenbrook {

// One add-URL request, from the quenbrook-add scheme or the local HTTP API, after cleaning.
struct URLAddParameters {
    // Written into every log line of the request.
    QString diagnosticID;
    std::optional<QString> title;
    // The address exactly as received (decoded, never trimmed or re-serialised).
    QString urlString;
    std::optional<QString> faviconString;
    std::optional<QString> browserString;

    // "unknown" in the browser or favicon field means that nothing is known.
    static constexpr const char* kUnknownValue = "unknown";

    bool operator==(const URLAddParameters&) const = default;
};

}  // namespace quenbrook
