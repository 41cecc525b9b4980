#pragma once

#include "platform/store/ManagedObjectID.h"
#include "sidebar/DragSourceDropTarget.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace quenbrook {

class FavoritesManagerWrapper;
class FileItem;
class ItemsManagerWrapper;

// The file: URLs a drag carries; empty when it carries none or anything that is not a file.
QList<QUrl> droppedFileURLs(const QMimeData* data);

// Copy when the user holds Ctrl (the copy modifier of a drag) or the source offers no move; else move.
// The action a source proposes is not asked: GTK programs propose a copy for a drag with no key held.
// The modifiers given are the keys the user holds at that moment, whichever program has the keyboard.
bool dropCopies(Qt::DropActions possibleActions, Qt::KeyboardModifiers modifiers);

// What a favorite drop needs from the rest of the program. Empty members take the program's own:
// the file transfer service with the default presenter, GIO for applications.
struct FavoriteDropServices {
    // Copies (copy true) or moves the files into the folder, off the main thread; returns at once.
    std::function<void(const QList<QUrl>& sources, const QUrl& folder, bool copy)> transferItems;
    // Opens the file URIs with the application of that desktop-entry ID, without blocking.
    std::function<void(const QStringList& uris, const QString& identifier)> openWithApplication;
    // The desktop-entry ID of an entry file that may be handed files, or nothing.
    std::function<std::optional<QString>(const QString& path)> identifierForEntryFile;
    // Whether the application takes files of the MIME type.
    std::function<bool(const QString& identifier, const QString& mimeType)> acceptsFilesOfType;

    static FavoriteDropServices& shared();
};

// The file drop target of one folder or application favorite: decides whether files dragged over the
// favorite's row can go in, reports the row's drop highlight, and on a drop hands the files to the
// transfer (folder) or opens them with the application. Main thread only.
class FavoriteFileDropTarget {
  public:
    enum class Kind { folder = 0, application = 1 };

    // Nothing for a favorite that is neither a folder nor an application, has no known type or no URL.
    static std::unique_ptr<FavoriteFileDropTarget> make(
        FileItem* item, FavoritesManagerWrapper* favoritesManager,
        std::function<void(bool)> onDropTargetChange,
        FavoriteDropServices services = FavoriteDropServices::shared());

    Kind kind() const { return kind_; }
    bool isDropTarget() const { return isDropTarget_; }
    // The favorite's URL; none once the item was deleted or left its context.
    std::optional<QUrl> targetURL() const;

    // Asked on every enter and move over the row.
    Qt::DropAction dropOperation(const QMimeData* data, Qt::DropActions possibleActions,
                                 Qt::KeyboardModifiers modifiers);
    void dropExited();
    bool prepareDrop() const { return true; }
    bool performDrop(const QMimeData* data, Qt::DropActions possibleActions, Qt::KeyboardModifiers modifiers);
    // Whether a favorite of the panel is being dragged (it never goes into another favorite).
    bool isFavoriteDragged() const;

  private:
    FavoriteFileDropTarget() = default;
    FileItem* currentItem() const;
    void setDropTarget(bool value);
    bool applicationAccepts(const QList<QUrl>& urls);

    Kind kind_ = Kind::folder;
    platform::ManagedObjectID itemID_;
    QPointer<FavoritesManagerWrapper> favoritesManager_;
    std::function<void(bool)> onDropTargetChange_;
    FavoriteDropServices services_;
    bool isDropTarget_ = false;
    // The answer for the drag in progress: asked on every move, worked out once per set of URLs.
    QList<QUrl> answeredURLs_;
    bool answer_ = false;
};

// The reorder-and-add destination before a favorite (or after the last one): a dragged favorite moves
// here, an item of the items list becomes a favorite here. Anything else (a file the list does not show,
// an item that is a favorite already) is refused where the drag enters, so that its source keeps it.
// Main thread only.
class FavoriteMoveDropDestination {
  public:
    FavoriteMoveDropDestination(FavoritesManagerWrapper* favoritesManager, ItemsManagerWrapper* itemsManager,
                                FileItem* targetItem, std::function<void(bool)> onTargetedChange);

    void setTargetItem(FileItem* item);
    FileItem* targetItem() const;
    bool isTargeted() const { return isTargeted_; }

    // Move for a dragged favorite, copy for an item the drop would add, else no operation (and no
    // highlight).
    Qt::DropAction dragEntered(const QMimeData* data);
    Qt::DropAction dragUpdated(const QMimeData* data);
    void dragExited();
    bool prepareDrop() const { return true; }
    bool performDrop(const QMimeData* data);

  private:
    void setTargeted(bool value);
    // The item of the items list a drop of `data` adds: the first URL's, shown now and not a favorite.
    FileItem* itemToAdd(const QMimeData* data) const;

    QPointer<FavoritesManagerWrapper> favoritesManager_;
    QPointer<ItemsManagerWrapper> itemsManager_;
    std::optional<platform::ManagedObjectID> targetID_;
    std::function<void(bool)> onTargetedChange_;
    bool isTargeted_ = false;
    // The answer for the drag in progress: asked on every move, looked up once per first URL.
    std::optional<QUrl> answeredURL_;
    bool answer_ = false;
};

// The one drop target of a favorite row (or of the end zone, which has only a move destination) that
// the drag helper routes to, as the innermost view under the pointer would take the drag: file: URLs
// over the content of a folder or application favorite (below its insertion strip) go to the row's
// file target; anything else over the row, the strip included, goes to its move destination, and so
// does a dragged favorite anywhere over the row. Moving
// from one place to the other inside the row leaves the first before entering the second. Main thread
// only.
class FavoriteRowDropTarget : public DragSourceDropTarget {
  public:
    // `file` may be null (a favorite that takes no files, and the end zone); `isOverContent` tells
    // whether a point of the view lies on the row's content rather than on its strip.
    FavoriteRowDropTarget(std::unique_ptr<FavoriteFileDropTarget> file,
                          std::unique_ptr<FavoriteMoveDropDestination> move,
                          std::function<bool(const QPointF&)> isOverContent);
    ~FavoriteRowDropTarget() override;

    QStringList draggedTypes() const override;
    // Every drag over a row is the row's: what neither place takes is answered there.
    bool claims(const QMimeData&) const override { return true; }
    Qt::DropAction dropOperation(const DragInfo& info) override;
    void dropExited(const DragInfo* info) override;
    bool prepareDrop(const DragInfo& info) override;
    bool performDrop(const DragInfo& info) override;

    FavoriteFileDropTarget* fileTarget() const { return file_.get(); }
    FavoriteMoveDropDestination* moveDestination() const { return move_.get(); }

  private:
    enum class Place { none, file, move };
    Place placeFor(const DragInfo& info) const;
    void leave();

    std::unique_ptr<FavoriteFileDropTarget> file_;
    std::unique_ptr<FavoriteMoveDropDestination> move_;
    std::function<bool(const QPointF&)> isOverContent_;
    // Where the drag in progress is.
    Place current_ = Place::none;
};

}  // namespace quenbrook
