#pragma once

#include <QString>

namespace quenbrook {

// The outcome of handing one request to the submission step.
struct URLAddSubmissionResult {
    enum class Kind { invalidURL, accepted, rateLimited, filtered };

    Kind kind = Kind::accepted;
    // The address as received; set for invalidURL only.
    QString urlString;

    static URLAddSubmissionResult invalidURL(QString urlString) {
        return {Kind::invalidURL, std::move(urlString)};
    }
    static URLAddSubmissionResult accepted() { return {Kind::accepted, {}}; }
    static URLAddSubmissionResult rateLimited() { return {Kind::rateLimited, {}}; }
    static URLAddSubmissionResult filtered() { return {Kind::filtered, {}}; }

    bool operator==(const URLAddSubmissionResult&) const = default;
};

}  // namespace quenbrook
