/*
 * Copies chosen pictures into a private folder under generated names and returns them as decoded
 * images through a memory cache keyed by file path. A new icon goes through an extension check, a
 * bounded decode and a copy, and is offered to the cache before its descriptor is returned; later
 * lookups validate the identifier, try the cache, then read the file. PDF lookups on the main
 * thread that miss the cache return a null image at once and continue on a background queue. The
 * folder override and the background-read set each have their own mutex, and the two are never
 * held together.
 */
#include "model/FilterIconAssetStore.h"

#include "kit/SharedConstants.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/FilterIconDescriptor.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/MemoryCache.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringTable.h"
#include "platform/graphics/ImageDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <mutex>

namespace quenbrook {

namespace {

using ImageCache = platform::MemoryCache<QString, QImage>;

// A function-local static, so the cache is built on first use and that construction is
// thread-safe.
ImageCache& imageCache() {
    static ImageCache cache(FilterIconAssetStore::kImageCacheCountLimit,
                            FilterIconAssetStore::kImageCacheTotalCostLimit);
    return cache;
}

// Guards directoryOverride, which any thread may read through assetDirectoryURL.
std::mutex overrideMutex;
QUrl directoryOverride;

// Asset files the main thread asked for that are being read in the background, or could not be read:
// each is read once, so a picture that never comes cannot start a read at every paint.
std::mutex backgroundReadsMutex;
QSet<QString> backgroundReads;

bool isPdfExtension(const QString& extension) {
    return extension.trimmed().toLower() == QLatin1String("pdf");
}

platform::Error fileError(const QFileDevice& file) {
    return platform::Error(QStringLiteral("QFileDevice"), long(file.error()), file.errorString());
}

platform::Error posixError(int code) {
    return platform::Error(QStringLiteral("POSIX"), code, qt_error_string(code));
}

// Only the last suffix counts: "a.tar.png" gives "png". A name without a dot gives an empty
// string, which isSupportedImageExtension refuses.
QString extensionOf(const QUrl& url) {
    return QFileInfo(url.toLocalFile()).suffix();
}

QString assetPath(const QString& identifier) {
    return QDir(FilterIconAssetStore::assetDirectoryURL().toLocalFile()).filePath(identifier);
}

// Reads a whole file; `error` gets the cause on failure.
std::optional<QByteArray> readWholeFile(const QString& path, platform::Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = fileError(file);
        }
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    // readAll has no failure result of its own, so a read that broke off part-way shows only in
    // the error state.
    if (file.error() != QFileDevice::NoError) {
        if (error) {
            *error = fileError(file);
        }
        return std::nullopt;
    }
    return data;
}

}  // namespace

const QSet<QString>& FilterIconAssetStore::supportedImageExtensions() {
    static const QSet<QString> extensions = {
        QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"),
        QStringLiteral("heif"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("gif"),
        QStringLiteral("pdf"),  QStringLiteral("icns")};
    return extensions;
}

QStringList FilterIconAssetStore::supportedContentTypes() {
    return {QStringLiteral("image/*"), QStringLiteral("application/pdf")};
}

// Checks the fixed list first and asks the MIME database only for what is left. Case and
// surrounding blanks do not matter: " PNG " is tested as "png".
bool FilterIconAssetStore::isSupportedImageExtension(const QString& extension) {
    const QString normalized = extension.trimmed().toLower();
    if (normalized.isEmpty()) {
        return false;
    }
    if (supportedImageExtensions().contains(normalized)) {
        return true;
    }
    // Other raster formats the system knows by their extension.
    QMimeDatabase mimeDatabase;
    // A made-up file name is enough because MatchExtension goes by the name alone and opens no
    // file.
    const QMimeType type =
        mimeDatabase.mimeTypeForFile(QStringLiteral("x.") + normalized, QMimeDatabase::MatchExtension);
    // The default type is the database's answer for an extension it does not know.
    if (!type.isValid() || type.isDefault()) {
        return false;
    }
    if (type.name().startsWith(QLatin1String("image/"))) {
        return true;
    }
    // Some picture formats are registered under a name outside "image/" but descend from an image
    // type, so the parents are searched too.
    const QStringList ancestors = type.allAncestors();
    for (const QString& ancestor : ancestors) {
        if (ancestor.startsWith(QLatin1String("image/"))) {
            return true;
        }
    }
    return type.inherits(QStringLiteral("application/pdf"));
}

bool FilterIconAssetStore::isSupportedImageFileURL(const QUrl& url) {
    return url.isLocalFile() && isSupportedImageExtension(extensionOf(url));
}

QImage FilterIconAssetStore::readCandidate(const QUrl& url) {
    if (!isSupportedImageFileURL(url)) {
        return {};
    }
    // Files the user chose are readable as they are here; there is no scoped access to open.
    return decodeBounded(url.toLocalFile(), extensionOf(url));
}

QImage FilterIconAssetStore::decodeBounded(const QString& path, const QString& extension) {
    // HEIC and PDF have readers of their own that take the bytes: only files of a bounded size are
    // read. Everything else is read by the scaled file decode, which refuses pictures that declare
    // more than 100 megapixels or would need more than the decoder's memory limit, and streams the
    // file instead of reading it whole (a PNG ends at its IEND, whatever follows).
    static const QSet<QString> ownReaders = {QStringLiteral("heic"), QStringLiteral("heif"),
                                             QStringLiteral("pdf")};
    if (ownReaders.contains(extension.trimmed().toLower())) {
        // The size is tested before any byte is read. A file of exactly 64 MiB still passes; a
        // missing file has size 0, passes here and then fails to open, which also ends in a null
        // image.
        if (QFileInfo(path).size() > kMaximumOwnReaderFileBytes) {
            return {};
        }
        const auto data = readWholeFile(path, nullptr);
        return data ? platform::ImageDecoder::decode(*data) : QImage();
    }
    return platform::ImageDecoder::decodeFileScaled(path, QSize(kCandidateBoxPixels, kCandidateBoxPixels));
}

bool FilterIconAssetStore::canLoadImageAtURL(const QUrl& url) {
    return !readCandidate(url).isNull();
}

QImage FilterIconAssetStore::previewImageAtURL(const QUrl& url) {
    return readCandidate(url);
}

bool FilterIconAssetStore::decodesInBackground(const QUrl& url) {
    return url.isLocalFile() && isPdfExtension(extensionOf(url));
}

// The decode runs on the global queue and its result is posted to the main queue, so the
// completion may touch the interface. It is captured by value and lives until it has been called.
void FilterIconAssetStore::loadImageAtURLInBackground(const QUrl& url,
                                                      std::function<void(const QImage&)> completion) {
    platform::DispatchQueue::global().async([url, completion = std::move(completion)] {
        const QImage image = readCandidate(url);
        platform::DispatchQueue::main().async([completion, image] { completion(image); });
    });
}

platform::Error FilterIconAssetStore::makeStoreError(const QString& message,
                                                     std::optional<platform::Error> cause) {
    platform::Error error(QString(kErrorDomain), kErrorCode, message);
    return cause ? error.causedBy(*cause) : error;
}

std::optional<QVariantMap> FilterIconAssetStore::storeImageAtURL(const QUrl& url,
                                                                 const QString& renderingMode,
                                                                 platform::Error* error,
                                                                 const QImage& decoded) {
    // Fills `error` only when the caller passed one, and yields the empty optional so that each
    // failure below is a single return.
    auto fail = [error](const QString& message, std::optional<platform::Error> cause = std::nullopt) {
        if (error) {
            *error = makeStoreError(message, std::move(cause));
        }
        return std::nullopt;
    };
    if (!url.isLocalFile()) {
        return fail(platform::StringTable::text("Filter icon image must be a file URL."));
    }
    const QString extension = extensionOf(url);
    if (!isSupportedImageExtension(extension)) {
        return fail(platform::StringTable::text("Unsupported filter icon image type."));
    }
    // Opened before the decode so that an unreadable file is reported with its cause, not as a bad
    // image. The decode opens the path by itself, which leaves this handle at the start for the
    // copy below.
    QFile source(url.toLocalFile());
    if (!source.open(QIODevice::ReadOnly)) {
        return fail(platform::StringTable::text("Could not read filter icon image."), fileError(source));
    }
    // Validated as the drop check does, never by reading the whole file into memory.
    const QImage image = decoded.isNull() ? decodeBounded(url.toLocalFile(), extension) : decoded;
    if (image.isNull()) {
        return fail(platform::StringTable::text("Selected file is not a readable image."));
    }
    const QString identifier = makeAssetFileName(extension);
    // The folder is asked for once, so the directory that is created and the destination agree
    // even if another thread changes the override meanwhile.
    const QString folder = assetDirectoryURL().toLocalFile();
    // Cleared first so that a value left by an earlier call is not reported as the cause; EIO
    // stands in when the failure set none.
    errno = 0;
    if (!platform::Paths::ensureDirectory(folder, 0700)) {
        return fail(platform::StringTable::text("Could not store filter icon image."),
                    posixError(errno ? errno : EIO));
    }
    const QString destination = QDir(folder).filePath(identifier);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a copy that fails
    // half-way leaves nothing under the identifier.
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) {
        const platform::Error cause = fileError(file);
        return fail(platform::StringTable::text("Could not store filter icon image."), cause);
    }
    // The bytes unchanged, in pieces.
    QByteArray chunk;
    while (!source.atEnd()) {
        // At most 1 MiB at a time: a file of 2.5 MiB takes three rounds, of 1, 1 and 0.5 MiB.
        chunk = source.read(1 << 20);
        if (source.error() != QFileDevice::NoError) {
            // The cause is taken before cancelWriting, and the same order is kept for write errors
            // below, where cancelling changes the error state of the very file being reported.
            const platform::Error cause = fileError(source);
            file.cancelWriting();
            return fail(platform::StringTable::text("Could not read filter icon image."), cause);
        }
        if (file.write(chunk) != chunk.size()) {
            const platform::Error cause = fileError(file);
            file.cancelWriting();
            return fail(platform::StringTable::text("Could not store filter icon image."), cause);
        }
    }
    if (!file.commit()) {
        const platform::Error cause = fileError(file);
        return fail(platform::StringTable::text("Could not store filter icon image."), cause);
    }
    // Stored under the same path imageForAssetIdentifier looks up. While the entry stays cached, a
    // new PDF icon is therefore available on the main thread without a background read.
    imageCache().setObject(destination, image, imageCacheCost(image));
    return FilterIconDescriptor::make(QString(FilterIconDescriptor::kKindImage), identifier,
                                      FilterIconDescriptor::normalizedRenderingMode(renderingMode));
}

// Tries the cache before the thread test, so the main thread does get a PDF image once it is
// cached. Other formats are read and decoded right here on whichever thread asks.
QImage FilterIconAssetStore::imageForAssetIdentifier(const QString& identifier) {
    if (!isValidAssetIdentifier(identifier)) {
        return {};
    }
    const QString path = assetPath(identifier);
    if (auto cached = imageCache().object(path)) {
        return *cached;
    }
    if (platform::DispatchQueue::isMainThread() && isPdfExtension(QFileInfo(identifier).suffix())) {
        {
            std::lock_guard lock(backgroundReadsMutex);
            // The look-up and the insert happen under one lock, so two requests for the same path
            // cannot both start a read.
            if (backgroundReads.contains(path)) {
                return {};
            }
            backgroundReads.insert(path);
        }
        platform::DispatchQueue::global().async([identifier, path] {
            // The same method again, now off the main thread: it skips this branch, reads the file
            // and fills the cache.
            const QImage image = imageForAssetIdentifier(identifier);
            // The mark is kept when there is no image or the cache did not keep it. A reload would
            // then only miss again, so none is posted, and later main-thread requests get a null
            // image until the asset folder is set anew.
            if (image.isNull() || !imageCache().contains(path)) {
                return;
            }
            {
                std::lock_guard lock(backgroundReadsMutex);
                // Unmarked once the image is cached, so that if the cache later evicts it, the
                // next request can start a fresh read.
                backgroundReads.remove(path);
            }
            platform::DispatchQueue::main().async([] {
                platform::NotificationCenter::defaultCenter().post(
                    QString(ZMDataModel::kReloadFiltersSidebarNotification));
            });
        });
        return {};
    }
    const auto data = readWholeFile(path, nullptr);
    if (!data) {
        return {};
    }
    const QImage image = platform::ImageDecoder::decode(*data);
    if (image.isNull()) {
        return {};
    }
    // An image larger than the whole cache is still answered, just not kept.
    imageCache().setObject(path, image, imageCacheCost(image));
    return image;
}

QUrl FilterIconAssetStore::assetURLForAssetIdentifier(const QString& identifier) {
    if (!isValidAssetIdentifier(identifier)) {
        return {};
    }
    return QUrl::fromLocalFile(assetPath(identifier));
}

// Deletes only regular files that look like stored assets: a supported extension after a bare
// UUID. Everything else in the folder is left alone. A file that cannot be deleted is logged,
// skipped and left out of the result.
QStringList FilterIconAssetStore::pruneUnusedAssetIdentifiersWithReferencedAssetIdentifiers(
    const QSet<QString>& referenced) {
    // Any hyphenated UUID, in either case (the nil UUID too).
    static const QRegularExpression uuidForm(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    QStringList removed;
    const QDir folder(assetDirectoryURL().toLocalFile());
    if (!folder.exists()) {
        return removed;
    }
    // Hidden entries are left out of the listing.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!isSupportedImageExtension(entry.suffix())) {
            continue;
        }
        // completeBaseName keeps all but the last suffix, so a UUID followed by ".old.png" does
        // not match and stays.
        if (!uuidForm.match(entry.completeBaseName()).hasMatch()) {
            continue;
        }
        // isFile follows links, so a link to a regular file needs the second test to be spared.
        if (!entry.isFile() || entry.isSymLink()) {
            continue;
        }
        // Compared as the exact file name, case included.
        if (referenced.contains(name)) {
            continue;
        }
        QFile file(entry.absoluteFilePath());
        if (!file.remove()) {
            logError(QString(kLogCategory), QString(kPruneFailedCode), fileError(file));
            continue;
        }
        // Dropped only after the file is gone, so a failed deletion keeps its cached image.
        imageCache().remove(entry.absoluteFilePath());
        removed.append(name);
    }
    return removed;
}

// The form check comes first because the name becomes part of a path to delete: "../x.png" is
// refused before any path is built. The cached image goes even if the deletion then fails.
bool FilterIconAssetStore::removeAssetForIdentifier(const QString& identifier) {
    if (!isValidAssetIdentifier(identifier))
        return false;
    const QString path = assetPath(identifier);
    imageCache().remove(path);
    return QFile::remove(path);
}

int FilterIconAssetStore::pruneUnusedAssetsWithReferencedAssetIdentifiers(const QSet<QString>& referenced) {
    return int(pruneUnusedAssetIdentifiersWithReferencedAssetIdentifiers(referenced).size());
}

// Cached images and read marks belong to the previous folder, so both are dropped after the
// switch. Each lock is released before the next step.
void FilterIconAssetStore::setAssetDirectoryOverrideURL(const QUrl& url) {
    {
        std::lock_guard lock(overrideMutex);
        directoryOverride = url;
    }
    {
        std::lock_guard lock(backgroundReadsMutex);
        backgroundReads.clear();
    }
    imageCache().removeAll();
}

void FilterIconAssetStore::clearAssetDirectoryOverride() {
    // An empty URL is what assetDirectoryURL takes as no override.
    setAssetDirectoryOverrideURL(QUrl());
}

QUrl FilterIconAssetStore::assetDirectoryURL() {
    {
        std::lock_guard lock(overrideMutex);
        if (!directoryOverride.isEmpty()) {
            return directoryOverride;
        }
    }
    return QUrl::fromLocalFile(platform::Paths::dataHome() + QLatin1Char('/') + kBundleIdentifier +
                               QLatin1Char('/') + QLatin1String(kFolderName));
}

QString FilterIconAssetStore::makeAssetFileName(const QString& extension) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
           extension.trimmed().toLower();
}

// Accepts what makeAssetFileName produces for an ordinary extension: upper-case hexadecimal
// groups, one dot, then a suffix without dots, slashes or white space.
bool FilterIconAssetStore::isValidAssetIdentifier(const QString& identifier) {
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.[^./\\s]+\\z"));
    if (!form.match(identifier).hasMatch()) {
        return false;
    }
    // The UUID takes 36 characters and the dot one, so the extension starts at index 37. "PNG" is
    // refused here, since the pattern itself does not check its case.
    const QString extension = identifier.mid(37);
    return extension == extension.toLower();
}

std::int64_t FilterIconAssetStore::imageCacheCost(const QImage& image) {
    // Widened before multiplying, as 30000 x 30000 x 4 is 3.6 billion and would overflow an int. A
    // 512 x 512 image costs 1 MiB, so 64 of them reach the cache's cost limit well before its
    // count limit of 256.
    return std::int64_t(image.width()) * image.height() * 4;
}

int FilterIconAssetStore::cachedImageCount() {
    return imageCache().count();
}

// Looks only in memory: false does not mean the file is missing, and asking starts no read.
bool FilterIconAssetStore::hasCachedImageForAssetIdentifier(const QString& identifier) {
    return isValidAssetIdentifier(identifier) && imageCache().contains(assetPath(identifier));
}

}  // namespace quenbrook
