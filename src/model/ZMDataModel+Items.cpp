/*
 * Finds, deletes and marks FileItem rows, and keeps the favorites in an order numbered from 0.
 * Lookups build a FetchRequest, run it on the caller's context and return the items, or just their
 * IDs. Changes to the favorites share one pattern: read the list sorted by stored position,
 * rearrange it in memory, then renumber all of it. Flag changes and moved favorites also pass
 * through the filter memberships, so those follow the item's new state. The methods here make no
 * save call themselves; that is left to their callers.
 */
#include "model/ZMDataModel.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/InternalInconsistency.h"
#include "platform/files/PathMatching.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/store/StringOrdering.h"

#include <QSet>

#include <algorithm>
#include <climits>

namespace quenbrook {

using platform::FetchRequest;
using platform::ManagedObject;
using platform::Predicate;

namespace {

// Passes over every item fetch in batches of this many.
constexpr int kAllItemsBatchSize = 100;
// The items a favorites read on a private context looks at under one hold of the contexts above it.
constexpr size_t kFavoritesSlice = 1024;

std::vector<FileItem*> asItems(const std::vector<ManagedObject*>& objects) {
    std::vector<FileItem*> items;
    items.reserve(objects.size());
    for (ManagedObject* object : objects) {
        // Anything that is not a FileItem is skipped. The order is kept, so a sorted fetch stays
        // sorted.
        if (auto* item = dynamic_cast<FileItem*>(object)) {
            items.push_back(item);
        }
    }
    return items;
}

// Positions 0 to n-1 in list order. Setting a value an item already has records no change.
void renumberFavorites(const std::vector<FileItem*>& favorites) {
    // Stored numbers 0, 2, 5 become 0, 1, 2, and the first item records no change. The caller must
    // pass the complete list, or items left out would share numbers with those in it.
    quint32 position = 0;
    for (FileItem* item : favorites) {
        item->setFavoritePositionValue(position++);
    }
}

}  // namespace

// An invalid since adds no date test and a limit of 0 means no limit. The date test is strict: an
// item modified exactly at since is left out.
FetchRequest ZMDataModel::itemsRequest(const Predicate& predicate,
                                       const std::vector<platform::SortDescriptor>& sort,
                                       const QDateTime& since, unsigned limit) {
    FetchRequest request = FileItem::requestAll();
    request.sortDescriptors = sort;
    request.predicate =
        since.isValid() ? predicate && Predicate::greater(FileItemAttributes::modDate(), since) : predicate;
    if (limit > 0) {
        // fetchLimit is an int, so a larger unsigned value is capped first: 3000000000 becomes
        // 2147483647 instead of turning negative in the cast.
        request.fetchLimit = static_cast<int>(std::min<unsigned>(limit, INT_MAX));
    }
    return request;
}

// Fills just one half of the result, ids when onlyIDs is set and items otherwise; the other half
// stays empty.
ZMDataModel::ItemQueryResult ZMDataModel::itemsWithPredicate(
    const Predicate& predicate, const std::vector<platform::SortDescriptor>& sort, const QDateTime& since,
    unsigned limit, bool onlyIDs, Context* moc) {
    const FetchRequest request = itemsRequest(predicate, sort, since, limit);
    ItemQueryResult result;
    if (onlyIDs) {
        // This branch calls the context directly, so a null one has to be caught before the fetch.
        InternalInconsistency::requireParameter(moc != nullptr, "moc");
        platform::Error error;
        result.ids = moc->fetchIDs(request, &error);
        if (!error.isNull()) {
            handleError(error);
        }
    } else {
        result.items = asItems(executeFetchRequest(request, moc));
    }
    return result;
}

std::vector<FileItem*> ZMDataModel::itemsWithPredicate(const Predicate& predicate,
                                                       const std::vector<platform::SortDescriptor>& sort,
                                                       const QDateTime& since, unsigned limit, Context* moc) {
    return itemsWithPredicate(predicate, sort, since, limit, false, moc).items;
}

FileItem* ZMDataModel::itemWithFullPath(const QString& path, Context* moc) {
    FetchRequest request = FileItem::requestAllWhere(FileItemAttributes::fullpath(), path);
    // One match is enough. Should several items hold the same path, no sort is set to decide which
    // of them is returned.
    request.fetchLimit = 1;
    const std::vector<FileItem*> items = asItems(executeFetchRequest(request, moc));
    return items.empty() ? nullptr : items.front();
}

std::vector<FileItem*> ZMDataModel::itemsWithPaths(const QStringList& paths, Context* moc) {
    return itemsWithPaths(paths, moc, nullptr);
}

// The result follows path order, not the order of the request, and paths without an item are
// simply absent: asking for b, a, c when c is unknown gives a, b. If itemPaths is given, its old
// content is replaced and entry i is the path of item i.
std::vector<FileItem*> ZMDataModel::itemsWithPaths(const QStringList& paths, Context* moc,
                                                   std::vector<QString>* itemPaths) {
    std::vector<QString> matchPaths;
    const std::vector<FileItem*> matches = itemsWithPathsInAnyOrder(paths, moc, &matchPaths);
    std::vector<std::pair<QString, FileItem*>> found;
    found.reserve(matches.size());
    for (size_t i = 0; i < matches.size(); ++i) {
        found.emplace_back(std::move(matchPaths[i]), matches[i]);
    }
    // Sorts by the paths already read, so comparing does not go back to the items. Items with
    // equal paths keep their fetch order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return platform::StringOrdering::less(a.first, b.first);
    });
    std::vector<FileItem*> items;
    items.reserve(found.size());
    if (itemPaths) {
        itemPaths->clear();
        itemPaths->reserve(found.size());
    }
    for (auto& [path, item] : found) {
        items.push_back(item);
        if (itemPaths) {
            itemPaths->push_back(std::move(path));
        }
    }
    return items;
}

// Here itemPaths is required: it is written to without a null test, unlike in itemsWithPaths.
std::vector<FileItem*> ZMDataModel::itemsWithPathsInAnyOrder(const QStringList& paths, Context* moc,
                                                             std::vector<QString>* itemPaths) {
    // In any order, a path given twice matching once.
    QStringList wanted;
    wanted.reserve(paths.size());
    for (const QString& path : paths) {
        // Null paths are dropped before the query; an empty but non-null string stays in.
        if (!path.isNull()) {
            wanted.append(path);
        }
    }

    const QString key = FileItemAttributes::fullpath();
    // One pass over the items, one membership test each: strings are equal exactly when their code
    // points are. The matches' paths are then read in one go.
    const FetchRequest request = FileItem::requestAllWithPredicate(Predicate::in(key, wanted));
    const std::vector<ManagedObject*> matches = executeFetchRequest(request, moc);
    // Just one key is requested, so matchPaths is indexed like matches, and the loop below relies
    // on that.
    const std::vector<QVariant> matchPaths = moc->objectValues(matches, {key});
    std::vector<FileItem*> items;
    items.reserve(matches.size());
    itemPaths->clear();
    itemPaths->reserve(matches.size());
    for (size_t i = 0; i < matches.size(); ++i) {
        if (auto* item = dynamic_cast<FileItem*>(matches[i])) {
            // Item and path are added together, so the two lists stay aligned even when an object
            // fails the cast.
            items.push_back(item);
            itemPaths->push_back(matchPaths[i].toString());
        }
    }
    return items;
}

std::vector<FileItem*> ZMDataModel::allFileItemsInBatchesInMOC(Context* moc) {
    FetchRequest request = FileItem::requestAll();
    // A batch size, not a limit: the result still covers all items.
    request.fetchBatchSize = kAllItemsBatchSize;
    return asItems(executeFetchRequest(request, moc));
}

std::vector<platform::ManagedObjectID> ZMDataModel::allFileItemsObjectIDsInMOC(Context* moc) {
    // No sort, an invalid date and a limit of 0, so itemsRequest adds neither a date test nor a
    // cap.
    return itemsWithPredicate(Predicate(), {}, QDateTime(), 0, true, moc).ids;
}

// Ascending stored position is the order renumberFavorites must be given; any other would
// reshuffle the favorites when they are renumbered.
std::vector<FileItem*> ZMDataModel::sortedFavoriteFileItemInMOC(Context* moc) {
    const FetchRequest request =
        FileItem::requestAllSortedBy(FileItemAttributes::favoritePosition(), true,
                                     Predicate::equal(FileItemAttributes::isFavorite(), true));
    return asItems(executeFetchRequest(request, moc));
}

std::vector<FileItem*> ZMDataModel::sortedFavoriteFileItemsInSlicesInMOC(Context* moc) {
    InternalInconsistency::requireParameter(moc != nullptr, "moc");
    const FetchRequest request =
        FileItem::requestAllSortedBy(FileItemAttributes::favoritePosition(), true,
                                     Predicate::equal(FileItemAttributes::isFavorite(), true));
    platform::Error error;
    // Same request as sortedFavoriteFileItemInMOC, but the IDs are gathered slice by slice and the
    // objects looked up afterwards. Looking at 2500 items takes three slices, of 1024, 1024 and
    // 452.
    const std::vector<platform::ManagedObjectID> ids =
        moc->fetchIDsInSlices(request, kFavoritesSlice, &error);
    if (!error.isNull()) {
        handleError(error);
    }
    return asItems(moc->existingObjectsWithIDs(ids));
}

int ZMDataModel::countOfFavoritesInMOC(Context* moc) {
    InternalInconsistency::requireParameter(moc != nullptr, "moc");
    platform::Error error;
    const int count = moc->count(FileItem::requestAllWhere(FileItemAttributes::isFavorite(), true), &error);
    if (!error.isNull()) {
        handleError(error);
    }
    return count;
}

void ZMDataModel::removeFileItemWithPath(const QString& path, Context* moc) {
    if (FileItem* item = itemWithFullPath(path, moc)) {
        moc->deleteObject(item);
    }
}

void ZMDataModel::removeFilesInsideFolder(const QString& folder, Context* moc) {
    const QString base = platform::PathMatching::normalizedFolder(folder);
    // A folder that normalizes to nothing names no place, so nothing is deleted.
    if (base.isEmpty()) {
        return;
    }
    // The prefix only narrows the fetch; the component test decides, so a sibling whose name
    // merely starts the same ("Doc" beside "Documents") keeps its items.
    const QString key = FileItemAttributes::folder();
    // Under the root a prefix would not narrow absolute paths, so all items are fetched and the
    // component test alone decides.
    const FetchRequest request = base == QLatin1String("/")
                                     ? FileItem::requestAll()
                                     : FileItem::requestAllWithPredicate(Predicate::beginsWith(key, base));
    for (FileItem* item : asItems(executeFetchRequest(request, moc))) {
        if (platform::PathMatching::folderContains(folder, item->folder())) {
            // The loop walks a vector built before the first deletion, so deleting does not
            // disturb it.
            moc->deleteObject(item);
        }
    }
}

// The prefix is compared as plain text with no component test, so "site/a" also takes "site/ab".
// Items of other types stay, whatever their sourceURL.
void ZMDataModel::removeURLItemsMatchingPrefix(const QString& prefix, Context* moc) {
    const FetchRequest request = FileItem::requestAllWithPredicate(
        Predicate::equal(FileItemAttributes::itemType(), QString(FileItem::kItemTypeURL)) &&
        Predicate::beginsWith(FileItemAttributes::sourceURL(), prefix));
    for (FileItem* item : asItems(executeFetchRequest(request, moc))) {
        moc->deleteObject(item);
    }
}

void ZMDataModel::setFlag(bool flag, FileItem* fileItem) {
    if (!fileItem) {
        return;
    }
    // Set before the memberships are updated, so the flagged filters are applied to the new value.
    fileItem->setFlaggedValue(flag);
    updateFilterMembershipsForFileItem(fileItem, flaggedFiltersInMOC(fileItem->managedObjectContext()));
}

void ZMDataModel::setFavorite(bool flag, FileItem* fileItem) {
    InternalInconsistency::requireParameter(fileItem != nullptr, "fileItem");
    Context* moc = fileItem->managedObjectContext();
    if (flag) {
        if (fileItem->isFavoriteValue()) {
            // Already in the order: a second mark must not give it a second number.
            return;
        }
        fileItem->setIsFavoriteValue(true);
        fileItem->ensureFavoriteBookmark();
        // The item may still hold the number it had the last time it was a favorite; it goes last.
        std::vector<FileItem*> favorites = sortedFavoriteFileItemInMOC(moc);
        // Taken out wherever its old number placed it and appended below, so it ends up last
        // exactly once, whether or not the fetch returned it.
        std::erase(favorites, fileItem);
        favorites.push_back(fileItem);
        renumberFavorites(favorites);
        return;
    }
    // Cleared before the fetch so that the item is no longer among the favorites and the rest
    // close up: with A, B, C at 0, 1, 2, clearing B leaves A at 0 and C at 1.
    fileItem->setIsFavoriteValue(false);
    renumberFavorites(sortedFavoriteFileItemInMOC(moc));
}

void ZMDataModel::moveFavoriteFromPosition(int from, int toPosition, Context* moc) {
    std::vector<FileItem*> favorites = sortedFavoriteFileItemInMOC(moc);
    const int count = static_cast<int>(favorites.size());
    // Both positions must name an existing place, so a toPosition equal to count is refused as
    // well, and nothing changes.
    if (from < 0 || from >= count || toPosition < 0 || toPosition >= count) {
        QB_LOG_WARN(QStringLiteral("[Favorites] moveOutOfRange from=%1 to=%2 count=%3")
                        .arg(from)
                        .arg(toPosition)
                        .arg(count));
        return;
    }
    FileItem* moved = favorites[static_cast<size_t>(from)];
    favorites.erase(favorites.begin() + from);
    // toPosition applies to the list without the moved item, which makes it the final index:
    // moving 0 to 2 in A, B, C, D gives B, C, A, D.
    favorites.insert(favorites.begin() + toPosition, moved);
    renumberFavorites(favorites);
}

void ZMDataModel::insertFavorite(FileItem* item, int atPosition) {
    if (!item) {
        return;
    }
    Context* moc = item->managedObjectContext();
    // An existing favorite leaves its old place first, so it is moved, never listed twice.
    std::vector<FileItem*> favorites = sortedFavoriteFileItemInMOC(moc);
    std::erase(favorites, item);
    item->setIsFavoriteValue(true);
    item->ensureFavoriteBookmark();
    // Counted without the item itself, so atPosition equal to count is valid and means last.
    const int count = static_cast<int>(favorites.size());
    int index = atPosition;
    if (index < 0 || index > count) {
        QB_LOG_WARN(
            QStringLiteral("[Favorites] insertOutOfRange position=%1 count=%2").arg(atPosition).arg(count));
        // An out-of-range position is moved to the nearest end, not refused as in
        // moveFavoriteFromPosition: with three other favorites, 9 becomes 3 and -1 becomes 0.
        index = std::clamp(index, 0, count);
    }
    favorites.insert(favorites.begin() + index, item);
    renumberFavorites(favorites);
}

void ZMDataModel::refreshFavoriteFilePathsInMOC(Context* moc) {
    refreshFavoriteFilePathsInMOC(moc, &platform::RecordedMoveMap::shared());
}

void ZMDataModel::refreshFavoriteFilePathsInMOC(Context* moc, const platform::MoveMap* moves) {
    // Left unset until a favorite has actually moved, then reused for the rest, so a pass without
    // moves fetches no filters. The optional tells "not fetched yet" from "fetched, but empty".
    std::optional<std::vector<Filter*>> activeFilters;
    for (FileItem* favorite : sortedFavoriteFileItemsInSlicesInMOC(moc)) {
        favorite->ensureFavoriteBookmark();
        // False skips the membership update, though the bookmark has been ensured by then.
        if (!favorite->refreshFavoriteLocation(moves)) {
            continue;
        }
        if (!activeFilters) {
            activeFilters = activeFiltersInMOC(moc);
        }
        updateFilterMembershipsForFileItem(favorite, *activeFilters);
    }
}

FileItem* ZMDataModel::addFileItemWithURL(const QUrl& url, bool favorite, Context* moc) {
    FileItem* item = FileItem::fileItemWithURL(url, moc);
    // setFavorite rejects null, so it is called just for a real item. It runs for false too, which
    // clears a mark the item may already hold.
    if (item) {
        setFavorite(favorite, item);
    }
    return item;
}

}  // namespace quenbrook
