/*
 * Decides what a drag over a favorites row may do and carries out the drop. Each mouse move
 * reaches FavoriteRowDropTarget, which works out the place under the pointer, leaves the old place
 * if it changed, and passes the question on to the file target or the move destination. Both hold
 * their favorite by object ID and look it up again when needed, and both remember their last
 * answer so that moves stay cheap. That memory is cleared when the drag leaves or drops. The
 * dragged favorite kept by the favorites manager is shared state: while it is set, file targets
 * refuse and move destinations accept.
 */
#include "sidebar/FavoritesDragDropSupport.h"

#include "items/ItemsManagerWrapper.h"
#include "kit/FileManager.h"
#include "model/FileItem.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/store/ManagedObjectContext.h"
#include "sidebar/FavoritesManagerWrapper.h"
#include "sidebar/FileTransferService.h"

#include <QMimeData>
#include <QMimeDatabase>

#include <utility>

namespace quenbrook {

using platform::ManagedObject;
using platform::TypeIdentifiers;

namespace {

// The item is dereferenced, so it must not be null; make() and setTargetItem() check before
// calling.
const platform::ManagedObjectID& idOf(const FileItem* item) {
    return static_cast<const ManagedObject*>(item)->objectID();
}

// Turns a stored ID back into an object at the moment of use. A favorite can be deleted while a
// drag hovers over it, so callers keep the ID and get null here if the object is gone, deleted,
// detached from its context or not a FileItem.
FileItem* liveItem(FavoritesManagerWrapper* model, const platform::ManagedObjectID& id) {
    if (model == nullptr || model->managedObjectContext() == nullptr) {
        return nullptr;
    }
    ManagedObject* object = model->managedObjectContext()->existingObjectWithID(id);
    if (object == nullptr || object->isDeleted() || object->managedObjectContext() == nullptr) {
        return nullptr;
    }
    return dynamic_cast<FileItem*>(object);
}

// The type by name only: reading the file (or asking a network mount) on every mouse move would
// stall the window.
QString mimeTypeByName(const QUrl& url) {
    static const QMimeDatabase database;
    if (url.path().endsWith(QLatin1Char('/'))) {
        return QStringLiteral("inode/directory");
    }
    return database.mimeTypeForFile(platform::localPath(url), QMimeDatabase::MatchExtension).name();
}

}  // namespace

// All or nothing: two local files and one https link give an empty list, so a mixed drag is
// refused as a whole and never carried out in part.
QList<QUrl> droppedFileURLs(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (!url.isValid() || !url.isLocalFile()) {
            return {};
        }
    }
    return urls;
}

// With copy and move offered and no key held this is false, a move; holding Ctrl makes it true,
// and so does a source that offers copy alone.
bool dropCopies(Qt::DropActions possibleActions, Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(Qt::ControlModifier) || !possibleActions.testFlag(Qt::MoveAction);
}

// One instance for the whole program. The default argument of make() copies it at each call, so a
// member replaced here reaches targets made afterwards, not those that exist already.
FavoriteDropServices& FavoriteDropServices::shared() {
    static FavoriteDropServices services;
    return services;
}

// ---- file drops on a folder or application favorite ----------------------------------------------------

std::unique_ptr<FavoriteFileDropTarget> FavoriteFileDropTarget::make(
    FileItem* item, FavoritesManagerWrapper* favoritesManager, std::function<void(bool)> onDropTargetChange,
    FavoriteDropServices services) {
    if (item == nullptr) {
        return nullptr;
    }
    const QString uti = item->uti();
    if (uti.isEmpty() || !TypeIdentifiers::isKnown(uti)) {
        return nullptr;
    }
    if (!item->url().isValid() || item->url().isEmpty()) {
        return nullptr;
    }
    std::unique_ptr<FavoriteFileDropTarget> target(new FavoriteFileDropTarget());
    // The folder test comes first, so a type that conforms to both becomes a folder target.
    if (TypeIdentifiers::conformsTo(uti, QString(TypeIdentifiers::kFolder))) {
        target->kind_ = Kind::folder;
    } else if (TypeIdentifiers::conformsTo(uti, QString::fromLatin1(TypeIdentifiers::kApplication))) {
        target->kind_ = Kind::application;
    } else {
        return nullptr;
    }
    target->itemID_ = idOf(item);
    target->favoritesManager_ = favoritesManager;
    target->onDropTargetChange_ = std::move(onDropTargetChange);
    // The services came in by value, so filling the empty members here leaves the shared instance
    // untouched. After these four checks each member can be called without a test.
    if (!services.transferItems) {
        // One service per drop; it lives as long as its queued work holds it.
        services.transferItems = [](const QList<QUrl>& sources, const QUrl& folder, bool copy) {
            FileTransferService::create(
                FileManager::qb_defaultManager(), FileTransferPresenting::defaultPresenter(),
                platform::DispatchQueue::global(platform::DispatchQueue::Priority::High))
                ->startTransfer(sources, folder, copy);
        };
    }
    if (!services.openWithApplication) {
        services.openWithApplication = [](const QStringList& uris, const QString& identifier) {
            platform::AppRegistry::openURIsAsync(uris, identifier);
        };
    }
    if (!services.identifierForEntryFile) {
        services.identifierForEntryFile = &platform::AppRegistry::identifierForEntryFile;
    }
    if (!services.acceptsFilesOfType) {
        services.acceptsFilesOfType = &platform::AppRegistry::acceptsFilesOfType;
    }
    target->services_ = std::move(services);
    return target;
}

FileItem* FavoriteFileDropTarget::currentItem() const {
    return liveItem(favoritesManager_, itemID_);
}

std::optional<QUrl> FavoriteFileDropTarget::targetURL() const {
    FileItem* item = currentItem();
    if (item == nullptr) {
        return std::nullopt;
    }
    return item->url();
}

// Reports changes only. An accepted drag sets true again on every move, and the early return keeps
// the callback from firing each time.
void FavoriteFileDropTarget::setDropTarget(bool value) {
    if (isDropTarget_ == value) {
        return;
    }
    isDropTarget_ = value;
    if (onDropTargetChange_) {
        onDropTargetChange_(value);
    }
}

bool FavoriteFileDropTarget::applicationAccepts(const QList<QUrl>& urls) {
    if (urls == answeredURLs_) {
        return answer_;
    }
    answeredURLs_ = urls;
    // Set before the lookups so that each early return below leaves a refusal behind as the
    // remembered answer.
    answer_ = false;
    const std::optional<QUrl> target = targetURL();
    if (!target) {
        return false;
    }
    // Only an installed entry runs; one lying elsewhere (a download) takes nothing.
    const std::optional<QString> identifier = services_.identifierForEntryFile(platform::localPath(*target));
    if (!identifier) {
        return false;
    }
    for (const QUrl& url : urls) {
        if (!services_.acceptsFilesOfType(*identifier, mimeTypeByName(url))) {
            return false;
        }
    }
    answer_ = true;
    return true;
}

Qt::DropAction FavoriteFileDropTarget::dropOperation(const QMimeData* data, Qt::DropActions possibleActions,
                                                     Qt::KeyboardModifiers modifiers) {
    // A favorite of the panel being dragged never goes into another one.
    if (favoritesManager_ && favoritesManager_->draggedFavorite() != nullptr) {
        return Qt::IgnoreAction;
    }
    const QList<QUrl> urls = droppedFileURLs(data);
    if (urls.isEmpty()) {
        return Qt::IgnoreAction;
    }
    // The favorite may vanish in the middle of a drag; the highlight then has to go off here,
    // without waiting for the exit.
    if (!targetURL()) {
        setDropTarget(false);
        return Qt::IgnoreAction;
    }
    // A folder takes any local files, so the type lookups are made for applications alone.
    if (kind_ == Kind::application && !applicationAccepts(urls)) {
        return Qt::IgnoreAction;
    }
    setDropTarget(true);
    return dropCopies(possibleActions, modifiers) ? Qt::CopyAction : Qt::MoveAction;
}

bool FavoriteFileDropTarget::isFavoriteDragged() const {
    return favoritesManager_ && favoritesManager_->draggedFavorite() != nullptr;
}

// Forgetting the URLs makes the next drag ask again, even if it carries the same files.
void FavoriteFileDropTarget::dropExited() {
    setDropTarget(false);
    answeredURLs_.clear();
}

// Works everything out again from the drop's own data, keys and target, and does not rely on what
// hovering answered. The highlight goes off first, so that refusals clear it too.
bool FavoriteFileDropTarget::performDrop(const QMimeData* data, Qt::DropActions possibleActions,
                                         Qt::KeyboardModifiers modifiers) {
    setDropTarget(false);
    if (favoritesManager_ && favoritesManager_->draggedFavorite() != nullptr) {
        return false;
    }
    const QList<QUrl> urls = droppedFileURLs(data);
    const std::optional<QUrl> target = targetURL();
    // Without this, applicationAccepts() below would return the answer remembered from hovering.
    answeredURLs_.clear();
    if (urls.isEmpty() || !target) {
        return false;
    }
    if (kind_ == Kind::application) {
        // The same checks as while hovering: a drop is never a way around them.
        const std::optional<QString> identifier =
            services_.identifierForEntryFile(platform::localPath(*target));
        if (!identifier || !applicationAccepts(urls)) {
            answeredURLs_.clear();
            return false;
        }
        answeredURLs_.clear();
        QStringList uris;
        for (const QUrl& url : urls) {
            // The application is handed URIs, not paths, so special characters stay escaped: a
            // space is passed as %20.
            uris << url.toString(QUrl::FullyEncoded);
        }
        services_.openWithApplication(uris, *identifier);
        return true;
    }
    // Copy or move follows the keys held at the drop, which may differ from those of the last
    // move. True means the transfer was handed over, not that it has finished.
    services_.transferItems(urls, *target, dropCopies(possibleActions, modifiers));
    return true;
}

// ---- reorder and add -------------------------------------------------------------------------------------

FavoriteMoveDropDestination::FavoriteMoveDropDestination(FavoritesManagerWrapper* favoritesManager,
                                                         ItemsManagerWrapper* itemsManager,
                                                         FileItem* targetItem,
                                                         std::function<void(bool)> onTargetedChange)
    : favoritesManager_(favoritesManager),
      itemsManager_(itemsManager),
      onTargetedChange_(std::move(onTargetedChange)) {
    setTargetItem(targetItem);
}

// A null item leaves the ID empty, which stands for the place after the last favorite.
void FavoriteMoveDropDestination::setTargetItem(FileItem* item) {
    targetID_ = item != nullptr ? std::optional(idOf(item)) : std::nullopt;
}

FileItem* FavoriteMoveDropDestination::targetItem() const {
    return targetID_ ? liveItem(favoritesManager_, *targetID_) : nullptr;
}

// Unlike setDropTarget(), this calls back even when the value is unchanged; callers that want
// changes only must check isTargeted_ first.
void FavoriteMoveDropDestination::setTargeted(bool value) {
    isTargeted_ = value;
    if (onTargetedChange_) {
        onTargetedChange_(value);
    }
}

Qt::DropAction FavoriteMoveDropDestination::dragEntered(const QMimeData* data) {
    // Clearing the memory first makes dragUpdated() look the item up afresh for each entry.
    answeredURL_.reset();
    const Qt::DropAction operation = dragUpdated(data);
    if (operation != Qt::IgnoreAction) {
        setTargeted(true);
    }
    return operation;
}

Qt::DropAction FavoriteMoveDropDestination::dragUpdated(const QMimeData* data) {
    if (favoritesManager_ && favoritesManager_->draggedFavorite() != nullptr) {
        return Qt::MoveAction;
    }
    const QUrl first =
        data != nullptr && data->hasUrls() && !data->urls().isEmpty() ? data->urls().constFirst() : QUrl();
    // An empty optional differs from every URL, so the first question of a drag is always looked
    // up. A drag without URLs is remembered as well, under an empty QUrl.
    if (answeredURL_ != first) {
        answeredURL_ = first;
        answer_ = itemToAdd(data) != nullptr;
    }
    return answer_ ? Qt::CopyAction : Qt::IgnoreAction;
}

void FavoriteMoveDropDestination::dragExited() {
    answeredURL_.reset();
    // A refused drag never turned the highlight on, so there is nothing to report for it.
    if (isTargeted_) {
        setTargeted(false);
    }
}

FileItem* FavoriteMoveDropDestination::itemToAdd(const QMimeData* data) const {
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) {
        return nullptr;
    }
    // Only the first URL, and only an item the items list shows right now.
    const QUrl url = data->urls().constFirst();
    FileItem* item = itemsManager_ && url.isValid() ? itemsManager_->displayedItemWithURL(url) : nullptr;
    if (item == nullptr || favoritesManager_ == nullptr || favoritesManager_->containsFavorite(item)) {
        return nullptr;
    }
    return item;
}

// A dragged favorite takes precedence over the URLs of the drag. If reorderIndices() yields
// nothing for it, nothing moves and the drop answers false; the URLs are not tried instead.
bool FavoriteMoveDropDestination::performDrop(const QMimeData* data) {
    bool result = false;
    FavoritesManagerWrapper* favorites = favoritesManager_;
    FileItem* target = targetItem();
    if (favorites != nullptr && favorites->draggedFavorite() != nullptr) {
        FileItem* dragged = favorites->draggedFavorite();
        if (favorites->reorderIndices(dragged, target)) {
            favorites->moveFavorite(dragged, target);
            result = true;
        }
    } else if (FileItem* item = itemToAdd(data)) {
        // The new favorite takes the target's index and so lands before it. When no index is found
        // for the target, addFavorite() is used.
        if (const std::optional<int> index = favorites->indexOfFavorite(target)) {
            favorites->insertFavorite(item, *index);
        } else {
            favorites->addFavorite(item);
        }
        result = true;
    }
    // Done whether or not the drop succeeded: a dragged favorite left set would make later drags
    // count as reorders and file targets refuse them.
    if (favorites != nullptr) {
        favorites->setDraggedFavorite(nullptr);
    }
    answeredURL_.reset();
    setTargeted(false);
    return result;
}

// ---- one row's target ---------------------------------------------------------------------------------

FavoriteRowDropTarget::FavoriteRowDropTarget(std::unique_ptr<FavoriteFileDropTarget> file,
                                             std::unique_ptr<FavoriteMoveDropDestination> move,
                                             std::function<bool(const QPointF&)> isOverContent)
    : file_(std::move(file)), move_(std::move(move)), isOverContent_(std::move(isOverContent)) {}

FavoriteRowDropTarget::~FavoriteRowDropTarget() = default;

QStringList FavoriteRowDropTarget::draggedTypes() const {
    return {QStringLiteral("text/uri-list")};
}

// Works from the drag and the pointer alone, without current_, so callers can compare the two. A
// local file over the content goes to the file target; the same file over the strip, or a web link
// anywhere on the row, goes to the move destination.
FavoriteRowDropTarget::Place FavoriteRowDropTarget::placeFor(const DragInfo& info) const {
    // A favorite being dragged only ever changes its place: the whole row is where it goes.
    if (move_ && file_ && file_->isFavoriteDragged()) {
        return Place::move;
    }
    if (file_ && !droppedFileURLs(info.mimeData).isEmpty() && isOverContent_ &&
        isOverContent_(info.position)) {
        return Place::file;
    }
    return move_ ? Place::move : Place::none;
}

void FavoriteRowDropTarget::leave() {
    // current_ is reset before the place is told, so a second call finds nothing to leave.
    const Place left = std::exchange(current_, Place::none);
    if (left == Place::file) {
        file_->dropExited();
    } else if (left == Place::move) {
        move_->dragExited();
    }
}

Qt::DropAction FavoriteRowDropTarget::dropOperation(const DragInfo& info) {
    const Place place = placeFor(info);
    const bool entering = place != current_;
    // Leaving comes before the new place is asked, so the old highlight goes off before the new
    // one comes on.
    if (entering) {
        leave();
        current_ = place;
    }
    switch (place) {
        case Place::file:
            return file_->dropOperation(info.mimeData, info.possibleActions, info.modifiers);
        case Place::move:
            // The move destination turns its highlight on in dragEntered() alone, so the first
            // move in this place must go there. The file target sets its own on each accepted
            // move.
            return entering ? move_->dragEntered(info.mimeData) : move_->dragUpdated(info.mimeData);
        case Place::none:
            break;
    }
    return Qt::IgnoreAction;
}

void FavoriteRowDropTarget::dropExited(const DragInfo*) {
    leave();
}

bool FavoriteRowDropTarget::prepareDrop(const DragInfo& info) {
    switch (placeFor(info)) {
        case Place::file:
            return file_->prepareDrop();
        case Place::move:
            return move_->prepareDrop();
        case Place::none:
            break;
    }
    return false;
}

bool FavoriteRowDropTarget::performDrop(const DragInfo& info) {
    const Place place = placeFor(info);
    // The pointer may have changed place since the last move. performDrop() clears up only the
    // place it runs on, so the other one has to be left here.
    if (place != current_) {
        leave();
    }
    // The drop ends the drag for this row; an exit that still arrives afterwards then does
    // nothing.
    current_ = Place::none;
    switch (place) {
        case Place::file:
            return file_->performDrop(info.mimeData, info.possibleActions, info.modifiers);
        case Place::move:
            return move_->performDrop(info.mimeData);
        case Place::none:
            break;
    }
    return false;
}

}  // namespace quenbrook
