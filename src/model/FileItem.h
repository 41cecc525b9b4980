#pragma once

#include "model/generated/FileItemBase.h"
#include "platform/files/FileIdentity.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OrderedJSON.h"

#include <QDateTime>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook {

namespace platform {
class FileInfo;
class MoveMap;
}  // namespace platform

// One tracked file, folder, application or web page.
class FileItem : public FileItemBase {
  public:
    static constexpr QLatin1StringView kItemTypeFile{"file"};
    static constexpr QLatin1StringView kItemTypeURL{"url"};

    // Info keys.
    static constexpr QLatin1StringView kSourceApplicationCallbackURLKey{"sourceApplicationCallbackURL"};
    static constexpr QLatin1StringView kSourceDisplayPathKey{"sourceDisplayPath"};
    static constexpr QLatin1StringView kFavoriteFolderIdentityKey{"favoriteFolderIdentity"};

    static constexpr QLatin1StringView kUnnamedFile{"Unnamed File"};
    static constexpr QLatin1StringView kUntitledLink{"Untitled Link"};

    // Pasteboard: the item's identity (its object URI) travels beside the plain file list.
    static constexpr QLatin1StringView kItemIDPasteboardType{"com.zellmoor.quenbrook.itemid"};
    static constexpr QLatin1StringView kURIListMimeType{"text/uri-list"};

    // Icon caches key their images by the item's address: they forget the item as it goes.
    ~FileItem() override;

    // ---- creation ----
    // A new item for the file at `url`, or null when there is none or its values cannot be read.
    static FileItem* fileItemWithURL(const QUrl& url, platform::ManagedObjectContext* moc);
    // Fills the path, name, date, type and tag fields from the file; on failure the error is
    // presented, the item deleted and false answered.
    bool prepareWithURL(const QUrl& url);
    // A new web item; `title` may be null.
    static FileItem* fileItemWithURLString(const QString& urlString, const QString& title,
                                           platform::ManagedObjectContext* moc);

    // How a failure to read a file's values reaches the user; by default it is only logged. The
    // application installs its error presentation here (called on the calling thread).
    using ErrorPresentation = std::function<void(const platform::Error&)>;
    static void setErrorPresentation(ErrorPresentation presentation);

    // ---- names and paths ----
    // Keeps the sort key in step with the name.
    void setFilename(const QString& value);
    // What setFilename sets (the name, then its sort key), for setting with other values at once.
    static std::array<platform::KeyValue, 2> filenameValues(const QString& value);
    // `openTags` from the file's tag names: lowercased, one per line; empty without tags.
    void setOpenTagsFromAttributes(const platform::FileInfo& attributes);
    void setOpenTagsFromTagNames(const QStringList& tagNames);
    // The `openTags` value of those tag names.
    static QString openTagsOf(const QStringList& tagNames);

    bool isURLItem() const;
    // 1 for web items, 0 for file items.
    int fileItemType() const;
    QString displayName() const;
    // The web address, or the file URL of `fullpath`; invalid when the address does not parse.
    QUrl url() const;
    // What opening the item opens: the source application's callback address, else `url`.
    QUrl openURL() const;
    bool pointsToFolder() const;
    QString pathForHookmark() const;
    // The object URI as text.
    QString identifier() const;

    QString sourceApplicationCallbackURL() const;
    void setSourceApplicationCallbackURL(const QString& value);  // null removes the key
    QString sourceDisplayPath() const;
    void setSourceDisplayPath(const QString& value);  // null removes the key

    // The distinct non-empty source application names of web items, sorted case-insensitively.
    static QStringList distinctSourceApplicationNamesInContext(platform::ManagedObjectContext* moc);

    // ---- state that is never stored (lost when the object turns into a fault) ----
    bool hasHookItems() const { return (hookState_.load() & kHasHookItems) != 0; }
    void setHasHookItems(bool value) {
        if (value) {
            hookState_.fetch_or(kHasHookItems);
        } else {
            hookState_.fetch_and(~kHasHookItems);
        }
    }
    // Read from background tasks too.
    QDateTime lastHookTestDate() const;
    void setLastHookTestDate(const QDateTime& value);

    // Called when the item's cached icon, favicon and preview must go (the icon pipeline installs it).
    using IconCacheClearer = std::function<void(FileItem*)>;
    static void setIconCacheClearer(IconCacheClearer clearer);
    void clearCachedIcon();

    // ---- favorites ----
    // Gives a favorite file item with a path its bookmark and folder identity, once.
    void ensureFavoriteBookmark();
    // The identity of a folder; none for anything else or where the file system has no birth times.
    static std::optional<platform::FileIdentity> folderIdentityOfPath(const QString& path);
    std::optional<platform::FileIdentity> storedFolderIdentity() const;
    // Follows a favorite that was moved or replaced; true exactly when the path changed. `moves`
    // lets the bookmark follow moves the event stream saw.
    bool refreshFavoriteLocation(const platform::MoveMap* moves = nullptr);

    // ---- pasteboard ----
    // The types written, in order.
    static QStringList writableTypesForPasteboard();
    // The items as text/uri-list (their `url`s) plus their object URIs, one per line.
    static std::unique_ptr<QMimeData> mimeDataForItems(const std::vector<FileItem*>& items);
    // The existing items whose URIs the data carries, looked up in `uiContext` (the shared data
    // model's UI context when null). Never creates an object: URIs of other stores, of other
    // entities, of deleted objects or that do not parse yield nothing. Main thread.
    static std::vector<FileItem*> itemsFromMimeData(const QMimeData* data,
                                                    platform::ManagedObjectContext* uiContext = nullptr);
    // One item-identifier value, or null.
    static FileItem* itemFromPasteboardValue(const QByteArray& value,
                                             platform::ManagedObjectContext* uiContext = nullptr);

    // ---- JSON form ----
    enum class CodingKeys {
        filename,
        bundleID,
        extension,
        flagged,
        fullpath,
        uti,
        modDate,
        sourceApplicationName,
        sourceApplicationCallbackURL,
        sourceDisplayPath,
    };
    static QString codingKeyName(CodingKeys key);
    // Only the exact names.
    static std::optional<CodingKeys> codingKeyFromString(const QString& name);
    // The keyed container of the item, keys in the order above. On the item's context queue.
    platform::OrderedJSON encode() const;
    // The form the JSON command writes: pretty printed, keys unsorted, "/" escaped, UTF-8.
    static platform::OrderedJSON::Format jsonFormat();
    // "modDate": seconds since 2001-01-01 00:00:00 UTC.
    static double referenceDateSeconds(const QDateTime& date);

    // ---- reveal ----
    // Selects a file item in the file manager; a web item does nothing.
    void revealInFinder() const;

  protected:
    // Every item has a type and a date to sort by from the moment it exists.
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;

  private:
    void applyFileInfo(const QString& path, const platform::FileInfo& info);

    // The Hookmark state in one word, as every listed item carries it: whether the item has hook
    // items (the lowest bit) and the time of its last test in ms since the epoch (the bits above it,
    // 0: never tested).
    static constexpr qint64 kHasHookItems = 1;
    std::atomic<qint64> hookState_{0};
};

}  // namespace quenbrook
