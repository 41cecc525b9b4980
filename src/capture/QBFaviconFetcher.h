#pragma once

#include "platform/net/URLDataLoading.h"

#include <QByteArray>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// Finds, fetches and converts the small icons of URL items.
//
// Completions run exactly once: on the loader's delivery queue when a request was made, otherwise on
// the caller's thread before the operation returns. A `trustedPage` is the page the user's request
// itself named, and `trustedPeer` the address its connection used when it was loaded: icon requests
// to that page's scheme, host and port at that address skip the loader's outbound guard; requests
// to any other origin, port or address go through it.
class QBFaviconFetcher {
  public:
    using DataCompletion = std::function<void(std::optional<QByteArray> data)>;
    using Loader = std::shared_ptr<platform::URLDataLoading>;

    static constexpr const char* kLogCategory = "Favicon";
    static constexpr const char* kFetchTimedOut = "fetchTimedOut";
    static constexpr QLatin1StringView kFetchFailed{"fetchFailed error="};
    static constexpr QLatin1StringView kFetchBlocked{"fetchBlocked"};
    static constexpr const char* kDataURLDecodeFailed = "dataURLDecodeFailed";
    static constexpr const char* kInvalidFaviconURL = "invalidFaviconURL";
    static constexpr const char* kRejectedScheme = "rejectedScheme";
    static constexpr const char* kMissingHost = "missingHost";
    static constexpr const char* kDataURLMissingSeparator = "dataURLMissingSeparator";
    static constexpr const char* kInvalidImageData = "invalidImageData";

    // Seconds without data before an icon or icon-page request gives up.
    static constexpr double kRequestTimeout = 10.0;
    static constexpr qsizetype kScannedCharacters = 262144;
    static constexpr int kMaxCandidates = 8;
    static constexpr qint64 kMaxIconBytes = 1024 * 1024;
    static constexpr qint64 kMaxPageBytes = 2 * 1024 * 1024;
    static constexpr int kStoredIconSide = 128;
    static constexpr int kSvgRenderSide = 128;

    // --- The class operations the older core classes use (the shared loader). ---

    // The image converted to the stored form (PNG, longest side at most 128 pixels), or nothing.
    static std::optional<QByteArray> storableIconData(const QByteArray& data);
    static void fetchFaviconFor(const QUrl& pageURL, DataCompletion completion);
    static void fetchFaviconFrom(const QUrl& faviconURL, DataCompletion completion);
    // The icon links of the HTML (the first 262,144 characters), resolved against the base; links of
    // any scheme but http, https and data are dropped.
    static QList<QUrl> extractFaviconURLsFrom(const QString& html, const QUrl& baseURL);

    // --- Operations with the loader passed in. ---

    // The page's icon links, or else its site's "/favicon.ico"; at most eight.
    static QList<QUrl> faviconCandidates(const std::optional<QString>& html, const QUrl& pageURL);
    // Tries the addresses one after another and completes with the first body that is an image.
    static void fetchFirstImage(const QList<QUrl>& urls, const Loader& loader, DataCompletion completion,
                                const QUrl& trustedPage = {}, const QHostAddress& trustedPeer = {});
    // Decodes a data: URL, or fetches one http(s) address.
    static void fetchProvidedFavicon(const QUrl& faviconURL, const Loader& loader, DataCompletion completion,
                                     const QUrl& trustedPage = {}, const QHostAddress& trustedPeer = {});
    static std::optional<QByteArray> storableIconData(const QImage& image);

    static bool isFetchableFaviconURL(const QUrl& url);
    static std::optional<QByteArray> decodeDataURL(const QUrl& url);

    // The image the bytes hold: the largest frame of a multi-image file, an SVG rendered at 128 pixels.
    // Nothing for data that is no image or would need more than 64 MiB to decode.
    static std::optional<QImage> imageFromData(const QByteArray& data);

    // An icon request: 10 s idle limit, at most 1 MiB.
    static platform::URLRequest iconRequest(const QUrl& url, const QUrl& trustedPage,
                                            const QHostAddress& trustedPeer = {});
    // A page request: at most 2 MiB are read, the rest is cut; the page's own host is trusted.
    static platform::URLRequest pageRequest(const QUrl& url, double timeout);
    // A page body as text: nothing for a missing or empty body or one that is not valid UTF-8.
    static std::optional<QString> decodePageText(const std::optional<QByteArray>& body);
};

}  // namespace quenbrook
