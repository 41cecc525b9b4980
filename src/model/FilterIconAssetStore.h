#pragma once

#include "platform/foundation/Error.h"

#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

namespace quenbrook {

// Keeps the image files users choose as filter icons: a byte-for-byte copy under a new file name (the
// asset identifier) in a private folder, a memory cache of the decoded images, their file URLs and the
// clean-up of copies no filter refers to. Class operations only; safe to call from any thread.
class FilterIconAssetStore {
  public:
    static constexpr QLatin1StringView kErrorDomain{"FilterIconAssetStore"};
    static constexpr long kErrorCode = 1;

    static constexpr QLatin1StringView kFolderName{"Filter Icons"};
    static constexpr QLatin1StringView kLogCategory{"Filter"};
    static constexpr QLatin1StringView kPruneFailedCode{"unusedIconPruneFailed"};

    static constexpr int kImageCacheCountLimit = 256;
    static constexpr std::int64_t kImageCacheTotalCostLimit = 64 * 1024 * 1024;
    // Candidates are decoded to fit this box (pixels), which is all an icon needs.
    static constexpr int kCandidateBoxPixels = 512;
    // HEIC and PDF files are read whole by their readers: only up to this size.
    static constexpr qint64 kMaximumOwnReaderFileBytes = 64 * 1024 * 1024;

    FilterIconAssetStore() = default;

    // "png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "gif", "pdf", "icns".
    static const QSet<QString>& supportedImageExtensions();
    // The open dialog's filter: any image, and PDF (MIME names).
    static QStringList supportedContentTypes();
    static bool isSupportedImageExtension(const QString& extension);
    static bool isSupportedImageFileURL(const QUrl& url);

    // Decodes a candidate file within bounded memory (scaled, at most 100 megapixels declared); failures
    // are swallowed. A file that decodesInBackground() decodes to nothing on the main thread.
    static bool canLoadImageAtURL(const QUrl& url);
    static QImage previewImageAtURL(const QUrl& url);
    // Whether the file's picture is drawn by a renderer the main thread never waits for (a PDF page):
    // the main thread reads such a file with loadImageAtURLInBackground().
    static bool decodesInBackground(const QUrl& url);
    // previewImageAtURL() off the main thread; `completion` gets the image (null on failure) on the main
    // queue, always after this returns.
    static void loadImageAtURLInBackground(const QUrl& url, std::function<void(const QImage&)> completion);

    // Copies the file into the asset folder under a new identifier and answers the image descriptor
    // {"kind": "image", "value": identifier, "renderingMode": ...}; nothing, with `error` set, on failure.
    // `decoded`, when given, is the file's picture already read (the editor's preview): the file is then
    // not decoded again.
    static std::optional<QVariantMap> storeImageAtURL(const QUrl& url, const QString& renderingMode,
                                                      platform::Error* error,
                                                      const QImage& decoded = QImage());

    // The stored image, from the cache or its file; a null image when the identifier is invalid or the
    // file cannot be read as an image. On the main thread a file that decodes in the background is not
    // read: it is read meanwhile, once, and when its image is in the cache the filters sidebar is asked
    // to reload ("ReloadFiltersSidebarNotification"), which asks again.
    static QImage imageForAssetIdentifier(const QString& identifier);
    // The asset's file URL (the file need not exist); empty for an invalid identifier.
    static QUrl assetURLForAssetIdentifier(const QString& identifier);

    // Deletes every stored image whose identifier is not referenced; answers the removed file names.
    static QStringList pruneUnusedAssetIdentifiersWithReferencedAssetIdentifiers(
        const QSet<QString>& referenced);
    static int pruneUnusedAssetsWithReferencedAssetIdentifiers(const QSet<QString>& referenced);
    // Deletes one stored image that no filter came to use (a store made for a filter that was then
    // not created); answers whether a file went.
    static bool removeAssetForIdentifier(const QString& identifier);

    // Both empty the image cache. The program itself never sets an override.
    static void setAssetDirectoryOverrideURL(const QUrl& url);
    static void clearAssetDirectoryOverride();

    // $XDG_DATA_HOME/com.zellmoor.quenbrook/Filter Icons, or the override. Reading creates nothing.
    static QUrl assetDirectoryURL();

    // An upper-case UUID, a full stop and the extension trimmed and lower-cased.
    static QString makeAssetFileName(const QString& extension);
    // Only names of that form are identifiers: no folder parts, no ".", "..", hidden or empty names.
    static bool isValidAssetIdentifier(const QString& identifier);

    // Width x height x 4 bytes.
    static std::int64_t imageCacheCost(const QImage& image);
    static int cachedImageCount();
    static bool hasCachedImageForAssetIdentifier(const QString& identifier);

  private:
    static platform::Error makeStoreError(const QString& message,
                                          std::optional<platform::Error> cause = std::nullopt);
    static QImage readCandidate(const QUrl& url);
    static QImage decodeBounded(const QString& path, const QString& extension);
};

}  // namespace quenbrook
