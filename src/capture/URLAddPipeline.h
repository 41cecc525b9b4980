#pragma once

#include "capture/URLAddParameters.h"
#include "capture/URLAddSubmissionResult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quenbrook {

struct URLAddEnvironment;

// Carries an accepted add request through the rate limit and the capture filter to the stored item:
// submission, the page or icon fetch that follows an allowed request, and the hand-over to the store.
class URLAddPipeline {
  public:
    URLAddPipeline() = delete;

    // The scheme's entry: rate limit, host, parameters, extension note, submission. Main thread.
    // Says what became of the request: refused by the limit, not a page request at all (invalidURL),
    // or what the submission answered.
    static URLAddSubmissionResult handleAddURL(const QString& rawURL);
    static URLAddSubmissionResult handleAddURL(const QString& rawURL, const URLAddEnvironment& environment);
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
    static void storeURLItem(const URLAddParameters& parameters, const std::optional<QByteArray>& iconData,
                             std::function<void()> completion, const URLAddEnvironment& environment);
    // Stores at once, with the title they came with (or none found yet) and no icon, the accepted pages
    // whose page or icon is still being read: a quit must not lose a page it answered as accepted. A
    // read that ends later stores its page again with what it found. Any thread.
    static void storeWaitingPagesNow();

    // The address as handed to the filter and stored: the input text itself, which parsed as a URL.
    static QString absoluteString(const URLAddParameters& parameters) { return parameters.urlString; }

    static constexpr QLatin1StringView kUntitledURL{"Untitled URL"};
    static constexpr const char* kLabelProvided = "provided";
    static constexpr const char* kLabelAutomatic = "automatic";
    static constexpr const char* kLabelScheme = "scheme";
};

}  // namespace quenbrook
