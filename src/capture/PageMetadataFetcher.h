#pragma once

#include "platform/net/URLDataLoading.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// Fetches what a page added without a title or icon lacks: the title from its HTML and its icon.
// Keeps no state between requests; any number may run at once.
class PageMetadataFetcher {
  public:
    enum class FaviconSource { provided, page };

    struct Metadata {
        std::optional<QString> title;
        std::optional<QByteArray> faviconData;  // raw bytes as fetched or decoded
        FaviconSource faviconSource = FaviconSource::page;
    };

    using Completion = std::function<void(Metadata metadata)>;

    static constexpr const char* kLogCategory = "Capture";
    static constexpr QLatin1StringView kTitleFetchFailed{"titleFetchFailed"};
    static constexpr QLatin1StringView kHTMLDecodeFailed{"htmlDecodeFailed"};
    static constexpr QLatin1StringView kTitleExtractionFailed{"titleExtractionFailed"};
    static constexpr QLatin1StringView kIconFallbackAutomatic{" iconFallback=automatic"};
    static constexpr QLatin1StringView kFetchBlocked{"fetchBlocked"};
    static constexpr double kTitlePageTimeout = 15.0;
    static constexpr double kIconPageTimeout = 10.0;

    explicit PageMetadataFetcher(std::shared_ptr<platform::URLDataLoading> loader);

    const std::shared_ptr<platform::URLDataLoading>& loader() const { return loader_; }

    // Returns at once; the completion runs exactly once, on the loader's delivery queue of the last
    // request, or before this returns when no request was needed.
    void fetch(const QUrl& pageURL, bool needsTitle, const std::optional<QUrl>& faviconURL,
               const QString& diagnosticID, Completion completion) const;

    // The first <title> element's text, trimmed and with character references decoded; nothing for
    // none or an empty one.
    static std::optional<QString> extractTitle(const QString& html);
    // Decodes &amp; &lt; &gt; &quot; &apos; and numeric references; anything else stays as written.
    static QString decodeHTMLEntities(const QString& text);

  private:
    std::shared_ptr<platform::URLDataLoading> loader_;
};

}  // namespace quenbrook
