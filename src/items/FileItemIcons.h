#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quenbrook {

class FileItem;

// The icons and previews of items, shared by every view: a file's theme icon, a web item's favicon
// (or the network symbol), a thumbnail preview, and in the extended row mode a badge that shows where
// a web page came from. Items hold no images: this cache does, and every live cache forgets an item
// whenever the item asks or goes away (FileItem::setIconCacheClearer, bound while any cache lives).
// Used on the main thread; completions always arrive later on the main queue. Thumbnails are made on
// a worker.
class FileItemIcons {
  public:
    using ImageCompletion = std::function<void(const QPixmap& image)>;

    enum Style { PreviewStyle = 0, IconStyle = 1, SmallIconStyle = 2 };

    struct Services {
        // A thumbnail of the file at that pixel size, or null; runs off the main thread.
        std::function<QImage(const QString& path, const QSize& pixels)> thumbnail;
        // Runs work off the main thread.
        std::function<void(std::function<void()> work)> runInBackground;
        // The icon of the browser an item came from (by its stored name), or a null icon.
        std::function<QIcon(const QString& browserName)> browserIcon;
        std::function<double()> scaleFactor;
    };
    static Services defaultServices();

    static FileItemIcons& shared();
    explicit FileItemIcons(Services services = {});
    ~FileItemIcons();
    FileItemIcons(const FileItemIcons&) = delete;
    FileItemIcons& operator=(const FileItemIcons&) = delete;

    // The size of icons and previews in points; a non-positive dimension leaves it unchanged.
    static void setPreviewIconSize(double width, double height);
    static QSizeF previewIconSize();
    // The main screen's pixel ratio, else the first screen's, else 2.
    static double currentScaleFactor();

    void clearCachedIcon(FileItem* item);
    void clearIcons(FileItem* item);

    QPixmap icon(FileItem* item) { return loadIconAllowingPlaceholder(item, true, {}); }
    QPixmap loadIconAllowingPlaceholder(FileItem* item, bool allowPlaceholder, ImageCompletion completion);
    QPixmap iconForURLItem(FileItem* item, ImageCompletion completion);
    QPixmap preview(FileItem* item, ImageCompletion completion);
    QPixmap imageByApplyingURLOverlay(const QPixmap& image, FileItem* item, bool extendedMode);
    QPixmap iconForStyle(FileItem* item, int style, bool extendedMode, ImageCompletion completion);
    // Whether the item's finished preview (a thumbnail, or the icon that replaced a failed one) is cached.
    bool hasPreview(const FileItem* item) const;

    // The default thumbnail: the desktop's thumbnail cache, else for pictures a scaled decode.
    static QImage makeThumbnail(const QString& path, const QSize& pixels);
    // Runs `work` that reads files for pictures (thumbnails, previews) on threads of their own, so that
    // reads stuck on a hung file system hold at most those, never the shared pool that answers the
    // rest of the program. Any thread.
    static void runPictureRead(std::function<void()> work);
    // For the quit, before the static objects the reads use (the MIME database, the image plugins) are
    // destroyed: drops the reads not yet started and waits at most `timeoutMs` for those running. False
    // when one is still running then; the program must not run its static destructors beside it.
    static bool finishPictureReads(int timeoutMs);
    static constexpr int kPictureReadThreads = 2;
    // A file's icon by its name (never its content): folders, the MIME type's theme icon; a desktop
    // entry shows its own icon only when it lies in an applications folder.
    static QIcon fileIcon(const QString& path);

    // Thumbnail requests sent so far, and the items the cache holds anything for (tests).
    int thumbnailRequests() const { return thumbnailRequests_; }
    int cachedItemCount() const { return static_cast<int>(entries_.size()); }

  private:
    struct Entry {
        // Who the entry belongs to: an address can be reused by a later item.
        platform::ManagedObjectID identity;
        std::optional<QPixmap> icon;
        std::optional<QByteArray> favicon;
        std::optional<QPixmap> preview;
        bool building = false;
        quint64 generation = 0;
        std::vector<ImageCompletion> pending;
    };
    Entry& entryFor(FileItem* item);
    QSize pixelSize() const;
    QPixmap sized(const QIcon& icon) const;
    void deliverLater(const ImageCompletion& completion, const QPixmap& image);
    void requestThumbnail(FileItem* item, Entry& entry);
    // The item asks every live cache to forget it.
    static void clearInEveryCache(FileItem* item);

    Services services_;
    std::unordered_map<const FileItem*, Entry> entries_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    quint64 nextGeneration_ = 0;
    int thumbnailRequests_ = 0;
};

}  // namespace quenbrook
