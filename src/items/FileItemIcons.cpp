/*
 * Builds and caches an icon, a favicon image or a thumbnail for each item, and returns what it has
 * at once while a completion can bring the same or a better image later. The style picks the
 * route, and both the returned image and the one for the completion go through the badge step. A
 * preview starts one background thumbnail per entry; requests made meanwhile wait on that entry,
 * and the result is taken only while the entry still carries the generation of its request.
 * Entries are keyed by item address and checked against the object ID. Live caches register in a
 * process-wide list, so an item is cleared from them together.
 */
#include "items/FileItemIcons.h"

#include "integrations/BrowserSupport.h"
#include "kit/ImageOperations.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/Workspace.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/ThemeIconIndex.h"
#include "platform/graphics/ThumbnailCache.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QScreen>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <vector>

namespace quenbrook {

using platform::DispatchQueue;

namespace {

// Guards the size below, which all caches share, so that a reader never gets the width of one call
// with the height of another.
std::mutex& sizeMutex() {
    static std::mutex mutex;
    return mutex;
}
// Callers hold sizeMutex for as long as they use the returned reference.
QSizeF& sharedPreviewSize() {
    static QSizeF size(48, 48);
    return size;
}

// Badge sizes and inset are in points; the image's pixel ratio turns the sizes into pixels, so 16
// points at a ratio of 2 ask for a 32-pixel badge.
constexpr double kBrowserBadgePoints = 16;
constexpr double kLinkBadgePoints = 14;
constexpr double kBadgeInset = 3;

// Matching by extension means the content is never read, so a picture with a wrong extension is
// judged by that extension.
QMimeType mimeTypeByName(const QString& path) {
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
}

// The cast selects the base class's objectID(), whatever FileItem itself declares under that name.
platform::ManagedObjectID idOf(const FileItem* item) {
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

// Every cache alive now. Items clear from the main thread only, but a cache may be made elsewhere;
// recursive, because a clear drops completions whose captures may end a cache. Kept until exit.
std::recursive_mutex& liveCachesMutex() {
    static auto* const mutex = new std::recursive_mutex;
    return *mutex;
}
// Read and changed only under liveCachesMutex. The pointers are not owned: a cache adds itself
// when constructed and takes itself out when destroyed.
std::vector<FileItemIcons*>& liveCaches() {
    static auto* const caches = new std::vector<FileItemIcons*>;
    return *caches;
}

}  // namespace

FileItemIcons::Services FileItemIcons::defaultServices() {
    Services services;
    services.thumbnail = &FileItemIcons::makeThumbnail;
    services.runInBackground = &FileItemIcons::runPictureRead;
    services.browserIcon = [](const QString& name) { return BrowserSupport::browserIconFor(name); };
    services.scaleFactor = &FileItemIcons::currentScaleFactor;
    return services;
}

namespace {

// Kept until exit: the quit waits for it only a bounded time (finishPictureReads), so a thread stuck in
// a read never holds the quit.
QThreadPool& pictureReadPool() {
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        // The limit is set inside the one-time initializer, so no read can start before it
        // applies.
        threads->setMaxThreadCount(FileItemIcons::kPictureReadThreads);
        return threads;
    }();
    return *pool;
}

}  // namespace

void FileItemIcons::runPictureRead(std::function<void()> work) {
    pictureReadPool().start(std::move(work));
}

bool FileItemIcons::finishPictureReads(int timeoutMs) {
    QThreadPool& pool = pictureReadPool();
    // Nobody is left to show what has not started yet.
    pool.clear();
    // The queue was emptied first; otherwise waiting reads would start as running ones end and use
    // up the time allowed here.
    return pool.waitForDone(timeoutMs);
}

FileItemIcons& FileItemIcons::shared() {
    static FileItemIcons* icons = new FileItemIcons();  // kept until exit: items may ask while it ends
    return *icons;
}

// Each missing service is filled in on its own, so a caller can replace just the thumbnail maker
// and keep the other defaults.
FileItemIcons::FileItemIcons(Services services) : services_(std::move(services)) {
    const Services defaults = defaultServices();
    if (!services_.thumbnail) {
        services_.thumbnail = defaults.thumbnail;
    }
    if (!services_.runInBackground) {
        services_.runInBackground = defaults.runInBackground;
    }
    if (!services_.browserIcon) {
        services_.browserIcon = defaults.browserIcon;
    }
    if (!services_.scaleFactor) {
        services_.scaleFactor = defaults.scaleFactor;
    }
    // The icon folders are checked meanwhile, and taken up from the loop's first turns (or by the
    // first theme icon, whichever comes first): made at start-up, before the store opens, this must
    // not hold the store's opening up.
    QBFilterIconRenderer::checkIconThemeInBackground();
    platform::DispatchQueue::main().async([] { QBFilterIconRenderer::prepareIconTheme(); });
    std::lock_guard lock(liveCachesMutex());
    // The first cache binds the clearer and the last one unbinds it. Both happen under the lock
    // that guards the list, so the binding cannot get out of step when caches come and go on
    // different threads.
    if (liveCaches().empty()) {
        FileItem::setIconCacheClearer(&FileItemIcons::clearInEveryCache);
    }
    liveCaches().push_back(this);
}

FileItemIcons::~FileItemIcons() {
    *alive_ = false;
    std::lock_guard lock(liveCachesMutex());
    auto& caches = liveCaches();
    caches.erase(std::remove(caches.begin(), caches.end(), this), caches.end());
    if (caches.empty()) {
        FileItem::setIconCacheClearer({});
    }
}

void FileItemIcons::clearInEveryCache(FileItem* item) {
    // Items of other contexts (background work) never get images.
    if (!DispatchQueue::isMainThread()) {
        return;
    }
    std::lock_guard lock(liveCachesMutex());
    const auto& caches = liveCaches();
    // By index: a cache may go while another one's dropped completions end.
    for (std::size_t i = 0; i < caches.size(); ++i) {
        caches[i]->clearIcons(item);
    }
}

// Images already cached keep the size they were made at until their entry is cleared; only those
// made afterwards use the new one.
void FileItemIcons::setPreviewIconSize(double width, double height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    std::lock_guard lock(sizeMutex());
    sharedPreviewSize() = QSizeF(width, height);
}

QSizeF FileItemIcons::previewIconSize() {
    std::lock_guard lock(sizeMutex());
    const QSizeF size = sharedPreviewSize();
    return size.width() > 0 && size.height() > 0 ? size : QSizeF(48, 48);
}

double FileItemIcons::currentScaleFactor() {
    if (auto* screen = QGuiApplication::primaryScreen(); screen && screen->devicePixelRatio() > 0) {
        return screen->devicePixelRatio();
    }
    const auto screens = QGuiApplication::screens();
    if (!screens.isEmpty() && screens.front()->devicePixelRatio() > 0) {
        return screens.front()->devicePixelRatio();
    }
    return 2;
}

// With 48 by 48 points, a scale of 1.25 gives 60 by 60 pixels and a scale of 2 gives 96 by 96.
QSize FileItemIcons::pixelSize() const {
    const QSizeF points = previewIconSize();
    const double scale = services_.scaleFactor();
    return QSize(qRound(points.width() * scale), qRound(points.height() * scale));
}

QPixmap FileItemIcons::sized(const QIcon& icon) const {
    if (icon.isNull()) {
        return {};
    }
    const QSize pixels = pixelSize();
    QPixmap pixmap = icon.pixmap(pixels);
    // The icon may come back in another size than asked for. Scaling keeps the proportions, so a
    // 64 by 32 picture fitted into 96 by 96 pixels becomes 96 by 48.
    if (pixmap.size() != pixels) {
        pixmap = pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Without the ratio a 96-pixel image made for a scale of 2 would draw at 96 points instead of
    // 48.
    pixmap.setDevicePixelRatio(services_.scaleFactor());
    return pixmap;
}

// Creates the entry on first use. When a different object now lives at the same address, the old
// entry is reset whole, so its images are not shown for the new item and its waiting completions
// are dropped uncalled. The reference outlives later inserts into the map, but not the erasing of
// this item.
FileItemIcons::Entry& FileItemIcons::entryFor(FileItem* item) {
    Entry& entry = entries_[item];
    const auto id = idOf(item);
    if (entry.identity != id) {
        entry = Entry{};
        entry.identity = id;
    }
    return entry;
}

// The block holds copies of the completion and the image and nothing of the cache, so it can still
// run after the cache has ended.
void FileItemIcons::deliverLater(const ImageCompletion& completion, const QPixmap& image) {
    if (!completion) {
        return;
    }
    DispatchQueue::main().async([completion, image] { completion(image); });
}

// Forgets only the icon and its favicon bytes. A finished preview stays, and a thumbnail under way
// still finds its entry, unlike after clearIcons.
void FileItemIcons::clearCachedIcon(FileItem* item) {
    auto it = entries_.find(item);
    if (it != entries_.end()) {
        it->second.icon.reset();
        it->second.favicon.reset();
    }
}

void FileItemIcons::clearIcons(FileItem* item) {
    // Items of other contexts (background work) never get images.
    if (!DispatchQueue::isMainThread()) {
        return;
    }
    // Dropping the entry also drops the pending completions, uncalled, and the generation, so a
    // thumbnail still under way finds nothing to fill.
    entries_.erase(item);
}

QIcon FileItemIcons::fileIcon(const QString& path) {
    QBFilterIconRenderer::prepareIconTheme();
    const QFileInfo info(path);
    // Existence is tested before the type, so a deleted photo.png gets the generic document icon
    // and not the one for pictures.
    if (!info.exists()) {
        return platform::ThemeIcons::icon(QStringLiteral("text-x-generic"),
                                          platform::ThemeIcons::icon(QStringLiteral("unknown")));
    }
    if (info.isDir()) {
        return platform::ThemeIcons::icon(QStringLiteral("folder"));
    }
    // A desktop entry's Icon= is read only for the installed ones; a downloaded one is a document.
    const QString desktopId = platform::Workspace::installedDesktopIdForFile(path);
    if (!desktopId.isEmpty()) {
        QIcon appIcon = platform::AppRegistry::iconForApplication(desktopId);
        // An installed entry whose icon cannot be found goes on to the MIME type's icon below.
        if (!appIcon.isNull()) {
            return appIcon;
        }
    }
    const QMimeType type = mimeTypeByName(path);
    QIcon icon = platform::ThemeIcons::icon(type.iconName());
    // Goes from the narrow name to the wide one: a PNG file tries image-png, then image-x-generic,
    // then the plain text icon.
    if (icon.isNull()) {
        icon = platform::ThemeIcons::icon(type.genericIconName());
    }
    if (icon.isNull()) {
        icon = platform::ThemeIcons::icon(QStringLiteral("text-x-generic"));
    }
    return icon;
}

// For files, allowPlaceholder decides only what is returned: with false the caller gets a null
// pixmap, yet the completion still receives the icon. Web items take their own route and ignore
// the flag.
QPixmap FileItemIcons::loadIconAllowingPlaceholder(FileItem* item, bool allowPlaceholder,
                                                   ImageCompletion completion) {
    if (!item) {
        return {};
    }
    if (item->isURLItem()) {
        return iconForURLItem(item, std::move(completion));
    }
    Entry& entry = entryFor(item);
    // An item without a path stores nothing, so a later call tries again once it has one.
    if (!entry.icon && !item->fullpath().isEmpty()) {
        entry.icon = sized(fileIcon(item->fullpath()));
    }
    const QPixmap icon = entry.icon.value_or(QPixmap());
    if (completion && !icon.isNull()) {
        deliverLater(completion, icon);
    }
    return allowPlaceholder ? icon : QPixmap();
}

QPixmap FileItemIcons::iconForURLItem(FileItem* item, ImageCompletion completion) {
    Entry& entry = entryFor(item);
    const QByteArray favicon = item->faviconData();
    // The bytes the image was made from are kept beside it to notice a new favicon. An entry made
    // from the network symbol holds empty bytes, so it stays valid until the item gets a favicon
    // and is then rebuilt.
    if (entry.icon && entry.favicon.value_or(QByteArray()) != favicon) {
        entry.icon.reset();
        entry.favicon.reset();
    }
    if (!entry.icon) {
        QPixmap icon;
        if (!favicon.isEmpty()) {
            const QImage decoded = platform::ImageDecoder::decode(favicon);
            if (!decoded.isNull()) {
                const QSize pixels = pixelSize();
                icon =
                    QPixmap::fromImage(decoded.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                icon.setDevicePixelRatio(services_.scaleFactor());
            }
        } else {
            icon = sized(QBFilterIconRenderer::symbolImageWithName(QStringLiteral("NSNetwork"), QString()));
        }
        // Favicon bytes that do not decode leave nothing cached and a null pixmap to return; the
        // network symbol is used only when there are no bytes at all.
        if (!icon.isNull()) {
            entry.icon = icon;
            entry.favicon = favicon;
        }
    }
    const QPixmap icon = entry.icon.value_or(QPixmap());
    // Delivered even when the icon is null, whereas the file route leaves its completion uncalled
    // in that case.
    deliverLater(completion, icon);
    return icon;
}

// Returns the cached preview, or the plain icon while the thumbnail is being made. Web items have
// no thumbnail: they get their icon back, and the completion is not called.
QPixmap FileItemIcons::preview(FileItem* item, ImageCompletion completion) {
    if (!item) {
        return {};
    }
    if (item->isURLItem()) {
        return icon(item);
    }
    Entry& entry = entryFor(item);
    if (entry.preview) {
        deliverLater(completion, *entry.preview);
        return *entry.preview;
    }
    if (completion) {
        entry.pending.push_back(std::move(completion));
    }
    if (!entry.building) {
        // Set before the request goes out, because a result that finds the flag unset is dropped
        // and a synchronous service can deliver before requestThumbnail returns.
        entry.building = true;
        requestThumbnail(item, entry);
    }
    // The request may have finished synchronously in tests; look again.
    auto it = entries_.find(item);
    // Looked up afresh instead of through `entry`, since a completion that has already run may
    // have cleared the item.
    if (it != entries_.end() && it->second.preview) {
        return *it->second.preview;
    }
    return icon(item);
}

void FileItemIcons::requestThumbnail(FileItem* item, Entry& entry) {
    ++thumbnailRequests_;
    // Numbers come from one counter for the whole cache and are not reused. If request 5 is
    // cleared and the item is asked for again as request 6, the late result of 5 does not match
    // and is dropped.
    entry.generation = ++nextGeneration_;
    const quint64 generation = entry.generation;
    // Path, size and scale are read here because the worker must not touch the item. The captured
    // scale also stays the one the pixel size was computed with, even if the screen changes
    // meanwhile.
    const QString path = item->fullpath();
    const QSize pixels = pixelSize();
    const double scale = services_.scaleFactor();
    std::weak_ptr<bool> alive = alive_;
    auto thumbnail = services_.thumbnail;
    services_.runInBackground([this, alive, item, generation, path, pixels, scale, thumbnail] {
        // An empty path gives a null image and so ends like a failed thumbnail, with the icon as
        // the preview.
        QImage image = path.isEmpty() ? QImage() : thumbnail(path, pixels);
        DispatchQueue::main().async([this, alive, item, generation, image, scale] {
            // The cache holds the only strong reference to the flag, so the lock fails once the
            // cache is gone; this must come before any use of `this`.
            if (!alive.lock()) {
                return;
            }
            auto it = entries_.find(item);
            // Cleared or asked again since: this result belongs to nobody.
            if (it == entries_.end() || it->second.generation != generation || !it->second.building) {
                return;
            }
            Entry& entry = it->second;
            QPixmap preview;
            if (!image.isNull()) {
                preview = QPixmap::fromImage(image);
                preview.setDevicePixelRatio(scale);
                // The plain icon is no longer needed beside the thumbnail; it is made again if
                // somebody asks for it.
                entry.icon.reset();
                entry.favicon.reset();
            } else {
                // The icon is stored as the finished preview, so a file without a thumbnail is not
                // requested again until its entry is cleared.
                preview = icon(item);
            }
            entry.preview = preview;
            entry.building = false;
            // The list is moved out and the entry completed before any completion runs, because a
            // completion may ask for this item again or clear it, which would change or destroy
            // the list being walked.
            auto pending = std::move(entry.pending);
            entry.pending.clear();
            for (const auto& completion : pending) {
                completion(preview);
            }
        });
    });
}

QPixmap FileItemIcons::imageByApplyingURLOverlay(const QPixmap& image, FileItem* item, bool extendedMode) {
    if (image.isNull() || !extendedMode || !item || !item->isURLItem()) {
        return image;
    }
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    QImage badge;
    double badgePoints = kBrowserBadgePoints;
    const QString source = item->sourceApplicationName();
    if (!source.isEmpty()) {
        const QIcon browser = services_.browserIcon(source);
        if (!browser.isNull()) {
            badge = browser.pixmap(QSize(qRound(badgePoints * scale), qRound(badgePoints * scale))).toImage();
        }
    }
    // Reached when the item names no source, the browser has no icon, or that icon gave no pixels.
    // The link symbol is smaller, so badgePoints changes with it and the placement below follows.
    if (badge.isNull()) {
        badgePoints = kLinkBadgePoints;
        const QIcon link = QBFilterIconRenderer::symbolImageWithName(QStringLiteral("link.circle.fill"),
                                                                     QStringLiteral("Link"));
        if (link.isNull()) {
            return image;
        }
        badge = link.pixmap(QSize(qRound(badgePoints * scale), qRound(badgePoints * scale))).toImage();
    }
    // Placement is worked out in points, not pixels: on a 48-point image a 16-point badge starts
    // at x 3 and y 48 - 3 - 16 = 29, a 14-point one at y 31.
    const QSizeF points = image.deviceIndependentSize();
    // Lower-left corner 3 points in from the left and the bottom; y runs downwards here.
    const QPointF position(kBadgeInset, points.height() - kBadgeInset - badgePoints);
    QImage base = image.toImage();
    QImage composed = imageWithOverlay(base, badge, position, QSizeF(badgePoints, badgePoints));
    QPixmap out = QPixmap::fromImage(composed);
    out.setDevicePixelRatio(scale);
    return out;
}

QPixmap FileItemIcons::iconForStyle(FileItem* item, int style, bool extendedMode,
                                    ImageCompletion completion) {
    ImageCompletion wrapped;
    if (completion) {
        std::weak_ptr<bool> alive = alive_;
        // The ID is taken now, as the item may no longer exist when the completion runs and its
        // pointer then serves only as a key.
        const auto id = item ? idOf(item) : platform::ManagedObjectID();
        wrapped = [this, alive, item, id, extendedMode, completion](const QPixmap& image) {
            if (!alive.lock()) {
                return;
            }
            // The item is gone when the cache no longer knows it under the same identity.
            auto it = entries_.find(item);
            if (it == entries_.end() || it->second.identity != id) {
                return;
            }
            completion(imageByApplyingURLOverlay(image, item, extendedMode));
        };
    }
    QPixmap image;
    switch (style) {
        case PreviewStyle:
            image = preview(item, wrapped);
            break;
        case IconStyle:
        case SmallIconStyle:
            image = loadIconAllowingPlaceholder(item, true, wrapped);
            break;
        // An unknown style gives a null pixmap, and the completion is never called.
        default:
            return {};
    }
    return imageByApplyingURLOverlay(image, item, extendedMode);
}

bool FileItemIcons::hasPreview(const FileItem* item) const {
    const auto it = entries_.find(item);
    // The null check stands before idOf, which reads the item. An entry left by an earlier object
    // at this address does not count as a preview.
    return item && it != entries_.end() && it->second.identity == idOf(item) &&
           it->second.preview.has_value();
}

// Runs on a worker, so it deals in QImage; the pixmap is made later on the main thread.
QImage FileItemIcons::makeThumbnail(const QString& path, const QSize& pixels) {
    QImage cached = platform::ThumbnailCache::cachedThumbnail(path, pixels);
    if (!cached.isNull()) {
        // Fitting can round a thin picture down to nothing: 1000 by 4 into 96 by 96 gives 96 by 0,
        // which expandedTo raises to 96 by 1.
        return platform::ImageDecoder::scaledInColour(
            cached, cached.size().scaled(pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    // Pictures only, judged by name: no thumbnailer runs here.
    if (!mimeTypeByName(path).name().startsWith(QLatin1String("image/"))) {
        return {};
    }
    return platform::ImageDecoder::decodeFileScaled(path, pixels);
}

}  // namespace quenbrook
