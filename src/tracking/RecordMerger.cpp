#include "tracking/RecordMerger.h"

#include "kit/FileManager.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/QBIndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/files/NativePath.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/store/StringOrdering.h"
#include "tracking/PathTester.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdio>

namespace quenbrook {

namespace {

using platform::StringOrdering;
using platform::TypeIdentifiers;

// QFileInfo(path).fileName() and suffix(), without building a QFileInfo for each path.
QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString suffixOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash) {
        return QString();
    }
    return path.mid(dot + 1);
}

// Index of the first element out of ascending order, or -1.
template <typename T, typename Key>
int firstOutOfOrder(const std::vector<T>& list, Key key) {
    for (size_t i = 1; i < list.size(); ++i) {
        if (StringOrdering::less(key(list[i]), key(list[i - 1]))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

template <typename T, typename Key>
QString describe(const std::vector<T>& list, Key key) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(list.size()));
    for (const T& element : list) {
        parts << key(element);
    }
    return QStringLiteral("(%1)").arg(parts.join(QStringLiteral(", ")));
}

// Dates newest first, an absent date after every present one; 0 when they tie.
int compareNewestFirst(const QDateTime& a, const QDateTime& b) {
    if (a.isValid() != b.isValid()) {
        return a.isValid() ? -1 : 1;
    }
    if (!a.isValid() || a == b) {
        return 0;
    }
    return a > b ? -1 : 1;
}

const QString kSourceApplicationNameInfoKey = QStringLiteral("sourceApplicationName");

}  // namespace

// The later of two dates; an invalid date never wins.
QDateTime RecordMerger::later(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid()) {
        return b;
    }
    if (!b.isValid()) {
        return a;
    }
    return b > a ? b : a;
}

// Sorts by `fullpath`, reading each path once: values are read through the context, which is far
// dearer than comparing.
void RecordMerger::sortByPath(std::vector<FileItem*>& items) {
    std::vector<std::pair<QString, FileItem*>> keyed;
    keyed.reserve(items.size());
    for (FileItem* item : items) {
        keyed.emplace_back(item->fullpath(), item);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return StringOrdering::less(a.first, b.first); });
    for (size_t i = 0; i < keyed.size(); ++i) {
        items[i] = keyed[i].second;
    }
}

RecordMerger::RecordMerger(ZMDataModel* dataModel, PathTester& pathTester, const void* reportedAs)
    : dataModel_(dataModel), pathTester_(pathTester), reportedAs_(reportedAs) {}

// ---- duplicates ----------------------------------------------------------------------------------

namespace {

// The items in groups of one path, in the order each path first appears.
std::vector<std::vector<FileItem*>> groupByPath(const std::vector<FileItem*>& items) {
    QHash<QString, size_t> groupOfPath;
    std::vector<std::vector<FileItem*>> groups;
    for (FileItem* item : items) {
        const QString path = item->fullpath();
        auto found = groupOfPath.constFind(path);
        if (found == groupOfPath.constEnd()) {
            groupOfPath.insert(path, groups.size());
            groups.push_back({item});
        } else {
            groups[*found].push_back(item);
        }
    }
    return groups;
}

// Puts the keeper first: favorites, then flagged, then the newest use, the newest change and
// finally the identifier.
void orderKeeperFirst(std::vector<FileItem*>& group) {
    std::vector<std::pair<FileItem*, QString>> ordered;
    for (FileItem* item : group) {
        ordered.emplace_back(item, item->identifier());
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const FileItem* x = a.first;
        const FileItem* y = b.first;
        if (x->isFavoriteValue() != y->isFavoriteValue()) {
            return x->isFavoriteValue();
        }
        if (x->flaggedValue() != y->flaggedValue()) {
            return x->flaggedValue();
        }
        if (const int c = compareNewestFirst(x->actedDate(), y->actedDate())) {
            return c < 0;
        }
        if (const int c = compareNewestFirst(x->modDate(), y->modDate())) {
            return c < 0;
        }
        return StringOrdering::less(a.second, b.second);
    });
    group.clear();
    for (const auto& entry : ordered) {
        group.push_back(entry.first);
    }
}

// Favorite (with the smallest position), flag and the latest dates of any member; true when any
// member was a favorite.
bool mergeFlagsAndDates(FileItem* keeper, const std::vector<FileItem*>& group) {
    bool anyFavorite = false;
    bool anyFlagged = false;
    std::optional<quint32> smallestPosition;
    QDateTime acted;
    QDateTime modified;
    for (FileItem* member : group) {
        if (member->isFavoriteValue()) {
            anyFavorite = true;
            const quint32 position = member->favoritePositionValue();
            smallestPosition = smallestPosition ? std::min(*smallestPosition, position) : position;
        }
        anyFlagged = anyFlagged || member->flaggedValue();
        acted = RecordMerger::later(acted, member->actedDate());
        modified = RecordMerger::later(modified, member->modDate());
    }
    keeper->setIsFavoriteValue(anyFavorite);
    keeper->setFlaggedValue(anyFlagged);
    if (smallestPosition) {
        keeper->setFavoritePositionValue(*smallestPosition);
    }
    keeper->setActedDate(acted);
    if (modified.isValid()) {
        keeper->setModDate(modified);
    }
    return anyFavorite;
}

// The union of the members' filters, the first bookmark and the first bundle identifier.
void mergeMemberships(FileItem* keeper, const std::vector<FileItem*>& group) {
    for (FileItem* member : group) {
        if (member == keeper) {
            continue;
        }
        for (Filter* filter : member->filters()) {
            if (!keeper->toManyContains(QStringLiteral("filters"), filter)) {
                keeper->addFiltersObject(filter);
            }
        }
    }
    for (FileItem* member : group) {
        if (!keeper->bookmark().isEmpty()) {
            break;
        }
        if (!member->bookmark().isEmpty()) {
            keeper->setBookmark(member->bookmark());
        }
    }
    for (FileItem* member : group) {
        if (!keeper->bundleID().isEmpty()) {
            break;
        }
        if (!member->bundleID().isEmpty()) {
            keeper->setBundleID(member->bundleID());
        }
    }
}

// The info dictionary: the keeper's entries, then what the others add; the source entries are
// settled by mergeSource.
void mergeInfo(FileItem* keeper, const std::vector<FileItem*>& group) {
    const QString callbackKey = QString(FileItem::kSourceApplicationCallbackURLKey);
    const QString displayKey = QString(FileItem::kSourceDisplayPathKey);
    QVariantMap info = keeper->info().toMap();
    info.remove(kSourceApplicationNameInfoKey);
    for (FileItem* member : group) {
        const QVariantMap memberInfo = member->info().toMap();
        QStringList keys = memberInfo.keys();
        std::sort(keys.begin(), keys.end(), StringOrdering::less);
        for (const QString& key : keys) {
            if (key == kSourceApplicationNameInfoKey || key == callbackKey || key == displayKey ||
                info.contains(key)) {
                continue;
            }
            info.insert(key, memberInfo.value(key));
        }
    }
    keeper->setInfo(info.isEmpty() && !keeper->info().isValid() ? QVariant() : QVariant(info));
}

// The source donor: the richest source, where a named source counts what any member of the same
// name knows.
void mergeSource(FileItem* keeper, const std::vector<FileItem*>& group) {
    struct Source {
        QString name, callback, display;
    };
    std::vector<Source> sources;
    for (FileItem* member : group) {
        sources.push_back({member->sourceApplicationName(), member->sourceApplicationCallbackURL(),
                           member->sourceDisplayPath()});
    }
    auto firstWithName = [&](const QString& name, QString Source::*field) {
        for (const Source& s : sources) {
            if (s.name == name && !(s.*field).isEmpty()) {
                return s.*field;
            }
        }
        return QString();
    };
    int best = 0;
    int donor = -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        const bool named = !s.name.isEmpty();
        int score = named ? 4 : 0;
        if (!s.callback.isEmpty() || (named && !firstWithName(s.name, &Source::callback).isEmpty())) {
            score += 2;
        }
        if (!s.display.isEmpty() || (named && !firstWithName(s.name, &Source::display).isEmpty())) {
            score += 1;
        }
        if (score > best) {
            best = score;
            donor = static_cast<int>(i);
        }
    }
    if (donor >= 0) {
        const Source& s = sources[static_cast<size_t>(donor)];
        const QString callback = s.callback.isEmpty() ? firstWithName(s.name, &Source::callback) : s.callback;
        const QString display = s.display.isEmpty() ? firstWithName(s.name, &Source::display) : s.display;
        keeper->setSourceApplicationName(s.name);
        keeper->setSourceApplicationCallbackURL(callback.isEmpty() ? QString() : callback);
        keeper->setSourceDisplayPath(display.isEmpty() ? QString() : display);
    }
}

// Deletes every member but the keeper.
void deleteDuplicates(FileItem* keeper, const std::vector<FileItem*>& group,
                      platform::ManagedObjectContext* moc) {
    for (FileItem* member : group) {
        if (member == keeper) {
            continue;
        }
        QB_LOG_WARN(QStringLiteral("Found duplicate FileItem for path %1, merging metadata and deleting "
                                   "duplicate (bundleID: %2)")
                        .arg(member->fullpath(), member->bundleID()));
        moc->deleteObject(member);
    }
}

// Numbers the favorites 0…n again in their order (position, then identifier).
void compactFavoritePositions(platform::ManagedObjectContext* moc) {
    platform::Error error;
    std::vector<FileItem*> favorites =
        moc->fetchAs<FileItem>(FileItem::requestAllWhere(QStringLiteral("isFavorite"), true), &error);
    if (!error.isNull()) {
        QB_LOG_ERROR(QStringLiteral("Failed to fetch favorites while compacting duplicate positions: %1")
                         .arg(error.message));
        return;
    }
    std::vector<std::pair<FileItem*, QString>> ordered;
    for (FileItem* favorite : favorites) {
        ordered.emplace_back(favorite, favorite->identifier());
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const quint32 x = a.first->favoritePositionValue();
        const quint32 y = b.first->favoritePositionValue();
        return x != y ? x < y : StringOrdering::less(a.second, b.second);
    });
    quint32 position = 0;
    for (const auto& entry : ordered) {
        entry.first->setFavoritePositionValue(position++);
    }
}

}  // namespace

std::vector<FileItem*> RecordMerger::deduplicateFileItems(const std::vector<FileItem*>& items,
                                                          platform::ManagedObjectContext* moc) {
    if (items.size() < 2) {
        return items;
    }
    bool mergedAFavorite = false;
    std::vector<std::vector<FileItem*>> groups = groupByPath(items);
    std::vector<FileItem*> survivors;
    survivors.reserve(groups.size());
    for (std::vector<FileItem*>& group : groups) {
        if (group.size() == 1) {
            survivors.push_back(group.front());
            continue;
        }
        orderKeeperFirst(group);
        FileItem* keeper = group.front();
        const bool anyFavorite = mergeFlagsAndDates(keeper, group);
        mergeMemberships(keeper, group);
        mergeInfo(keeper, group);
        mergeSource(keeper, group);
        deleteDuplicates(keeper, group, moc);
        mergedAFavorite = mergedAFavorite || anyFavorite;
        survivors.push_back(keeper);
    }
    if (mergedAFavorite) {
        compactFavoritePositions(moc);
    }
    sortByPath(survivors);
    return survivors;
}

// ---- the merge -----------------------------------------------------------------------------------

namespace {

// The items a walk inserted, by path. Looked up only when a favorite turns up at a new place, so
// the index is built at the first look-up.
class CreatedItems {
  public:
    void add(const QString& path, FileItem* item) {
        list_.emplace_back(path, item);
        if (indexed_) {
            index_.insert(path, list_.size() - 1);
        }
    }
    // The item made for `path`, no longer listed; null when there is none.
    FileItem* take(const QString& path) {
        if (!indexed_) {
            index_.reserve(static_cast<qsizetype>(list_.size()));
            for (size_t i = 0; i < list_.size(); ++i) {
                index_.insert(list_[i].first, i);
            }
            indexed_ = true;
        }
        const auto found = index_.constFind(path);
        if (found == index_.constEnd()) {
            return nullptr;
        }
        FileItem* item = std::exchange(list_[*found].second, nullptr);
        index_.erase(found);
        return item;
    }

  private:
    std::vector<std::pair<QString, FileItem*>> list_;
    QHash<QString, size_t> index_;
    bool indexed_ = false;
};

// The parent of each path of a walk. Paths sorted by path come folder by folder, so the previous
// path's folder is checked first and its string shared.
class FolderOf {
  public:
    const QString& operator()(const QString& path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || slash != last_.size() || QStringView(path).left(slash) != last_) {
            last_ = PathTester::parentPath(path);
        }
        return last_;
    }

  private:
    QString last_;
};

// Items whose values are read for the filters' tests in one go.
constexpr size_t kFitnessSliceSize = 1000;

// Records the walk merges under one hold of the context chain.
constexpr size_t kRecordsPerHold = 256;

const QString& samePath(const QString& path) {
    return path;
}

}  // namespace

// One walk of the merge: the records and the stored items side by side, both sorted by path. Each
// record's path is tested, then its item is inserted, updated, kept or deleted; the filters' tests,
// the icon resets and the folder clean-up follow once the walk is over.
class RecordMerger::Merge {
  public:
    Merge(RecordMerger& merger, platform::ManagedObjectContext* moc, const QSet<QString>& skipOnce,
          const QBIndexSettings& indexSettings, const std::vector<FileItem*>& existingItems,
          const std::vector<QString>& existingPaths)
        : merger_(merger),
          moc_(moc),
          skipOnce_(skipOnce),
          indexSettings_(indexSettings),
          existingItems_(existingItems),
          existingPaths_(existingPaths),
          fileManager_(FileManager::qb_newManager()) {
        Filter::FitnessKeys keysRead;
        for (Filter* filter : merger_.dataModel_->activeFiltersInMOC(moc)) {
            filters_.push_back(
                {filter, filter->ManagedObject::objectID(), filter->filterSubjectTest(&keysRead)});
        }
        fitnessLayout_.emplace(keysRead);
    }

    void walk(const std::vector<QBEventDataRef>& sortedEvents, const std::vector<QString>& sortedPaths,
              PathReader& reader) {
        // The records' work reads and writes the context only: one hold of its chain serves a run
        // of records rather than every call taking the locks again. It is let go every few hundred
        // records, so that a waiting thread gets its turn, at once when the main thread waits for
        // it (the window is drawing), and before waiting for a file to be read.
        std::optional<platform::ManagedObjectContext::ChainHold> hold;
        size_t heldRecords = 0;
        for (size_t e = 0; e < sortedEvents.size(); ++e) {
            const QBEventDataRef& event = sortedEvents[e];
            const QString& path = sortedPaths[e];
            if (!reader.isRead(e) || heldRecords == kRecordsPerHold || (hold && moc_->mainThreadWaits())) {
                hold.reset();
                heldRecords = 0;
            }
            PathReader::Reading& reading = reader.reading(e);
            if (!hold) {
                hold.emplace(*moc_);
            }
            ++heldRecords;
            FileItem* item = itemAt(path);
            if (!skipOnce_.isEmpty() && skipOnce_.contains(path)) {
                continue;
            }
            std::optional<platform::FileInfo> attributes;
            QString itemPath = path;
            const QString& folder = folderOf_(path);
            if (!passes(event, path, folder, reading, item, &itemPath, &attributes)) {
                dropFailing(event, path, item);
                continue;
            }
            write(event, path, folder, itemPath, *attributes, item);
        }
    }

    // The filters' tests read an item's values only, so they run after the walk, over the values
    // of many items read at once, each item's values shared by every filter's test.
    void fitFilters() {
        if (!dropped_.isEmpty()) {
            toFit_.erase(std::remove_if(toFit_.begin(), toFit_.end(),
                                        [&](const auto& entry) { return dropped_.contains(entry.first); }),
                         toFit_.end());
        }
        // Only the values some filter's rules can test are read.
        const Filter::FitnessRowLayout& layout = *fitnessLayout_;
        const QStringList& keys = layout.keys;
        const auto width = static_cast<size_t>(keys.size());
        std::vector<platform::ManagedObject*> slice;
        for (size_t start = 0; start < toFit_.size(); start += kFitnessSliceSize) {
            const size_t end = std::min(toFit_.size(), start + kFitnessSliceSize);
            slice.clear();
            for (size_t i = start; i < end; ++i) {
                slice.push_back(toFit_[i].first);
            }
            const platform::ManagedObjectContext::ChainHold hold(*moc_);
            const std::vector<QVariant> values =
                keys.isEmpty() ? std::vector<QVariant>() : moc_->objectValues(slice, keys);
            for (size_t i = start; i < end; ++i) {
                fit(toFit_[i].first, toFit_[i].second,
                    Filter::FitnessSubject(values.data() + (i - start) * width, layout));
            }
        }
    }

    // One block for the batch: the user interface clears the icons of the items it has loaded.
    void resetIcons() {
        if (iconResets_.empty()) {
            return;
        }
        merger_.dataModel_->performBlockOnUI(
            [ids = std::move(iconResets_)](ZMDataModel*, platform::ManagedObjectContext* ui) {
                for (const platform::ManagedObjectID& id : ids) {
                    if (auto* loaded = dynamic_cast<FileItem*>(ui->objectRegisteredForID(id))) {
                        loaded->clearCachedIcon();
                    }
                }
            });
    }

    void finish() {
        PathTester::logUnreadable(unreadable_);
        if (droppedExplicitAdds_ > kDroppedAddsLoggedSingly) {
            QB_LOG_INFO(QStringLiteral(
                            "%1 more explicit adds dropped by the merge: they do not pass the tracking rules")
                            .arg(droppedExplicitAdds_ - kDroppedAddsLoggedSingly));
        }
        merger_.cleanFolders(foldersToClean_, moc_);
    }

    bool insertedAny() const { return insertedCount_ > 0; }

  private:
    struct ActiveFilter {
        Filter* filter;
        platform::ManagedObjectID id;
        Filter::SubjectTest fits;
    };

    // The item already there for `path`: the stored one the walk meets there, or a favorite this
    // walk found moved to it.
    FileItem* itemAt(const QString& path) {
        while (next_ < existingItems_.size() && StringOrdering::less(existingPaths_[next_], path)) {
            ++next_;
        }
        if (next_ < existingItems_.size() && existingPaths_[next_] == path) {
            return existingItems_[next_++];
        }
        return relocated_.isEmpty() ? nullptr : relocated_.value(path);
    }

    // The path test over the reading; a favorite whose file moved is tested at its new place
    // (`itemPath` then).
    bool passes(const QBEventDataRef& event, const QString& path, const QString& folder,
                PathReader::Reading& reading, FileItem* item, QString* itemPath,
                std::optional<platform::FileInfo>* attributes) {
        const bool forced = !event->source().isEmpty() || (item && item->isFavoriteValue());
        const bool passed = merger_.pathTester_.pathPassesTests(
            path, folder, indexSettings_, forced, [&] { return reading.exists; },
            [&](platform::Error* error) {
                *error = reading.error;
                return std::move(reading.attributes);
            },
            attributes, &reading.verdicts, &unreadable_);
        if (passed || !item || !item->isFavoriteValue()) {
            return passed;
        }
        return followMovedFavorite(item, itemPath, attributes);
    }

    // A favorite that moved follows its file instead of being deleted.
    bool followMovedFavorite(FileItem* item, QString* itemPath,
                             std::optional<platform::FileInfo>* attributes) {
        if (!item->refreshFavoriteLocation(&platform::RecordedMoveMap::shared())) {
            return false;
        }
        *itemPath = item->fullpath();
        if (!merger_.pathTester_.pathPassesTests(*itemPath, indexSettings_, *fileManager_, true,
                                                 attributes)) {
            return false;
        }
        relocated_.insert(*itemPath, item);
        // Its new place may already have been met in this walk: the favorite's row stays, the row
        // just made for it goes.
        if (FileItem* twin = created_.take(*itemPath)) {
            moc_->deleteObject(twin);
            dropped_.insert(twin);
            --insertedCount_;
        }
        return true;
    }

    // A path that fails the tests: its item goes, unless someone asked for the file or it is a
    // favorite.
    void dropFailing(const QBEventDataRef& event, const QString& path, FileItem* item) {
        if (event->explicitlyAdded()) {
            // Someone asked for this file: their add may fail the rules, but it never takes away
            // a row that is there already.
            // A script that adds a whole tree gets the first few named and a count, not a line each.
            if (++droppedExplicitAdds_ <= kDroppedAddsLoggedSingly) {
                QB_LOG_INFO(QStringLiteral("Explicit add of %1 dropped by the merge: it does not pass the "
                                           "tracking rules")
                                .arg(path));
            }
            return;
        }
        if (!item) {
            return;
        }
        if (item->isFavoriteValue()) {
            // A favorite whose file left the watched folders or is gone keeps its row and its old
            // path: only the user takes a favorite away.
            QB_LOG_DEBUG(QStringLiteral("[Favorites] keptAtOldPath path=%1").arg(item->fullpath()));
            return;
        }
        if (TypeIdentifiers::conformsTo(item->uti(), QString(TypeIdentifiers::kDirectory))) {
            foldersToClean_ << item->fullpath();
        }
        moc_->deleteObject(item);
    }

    // A path that passes: its item, made when there is none, takes the record's values.
    void write(const QBEventDataRef& event, const QString& path, const QString& folder,
               const QString& itemPath, const platform::FileInfo& attributes, FileItem* item) {
        const bool isNew = item == nullptr;
        if (isNew) {
            item = insertItem(path, folder);
        }
        writeValues(event, itemPath, attributes, isNew, item);
        // No label colours on this platform: one stored before is cleared, a new item has none.
        if (!isNew && item->color().isValid()) {
            item->setColor(QColor());
        }
        QB_LOG_DEBUG(QStringLiteral("BundleID '%1' for Path %2").arg(item->bundleID(), path));
        writeSource(event, item);
        // A new item has no cached icon yet.
        if (!isNew && (event->flags() & kIconResetFlags)) {
            iconResets_.push_back(item->ManagedObject::objectID());
        }
        if (!filters_.empty()) {
            toFit_.emplace_back(item, isNew);
        }
    }

    // A new item, with the values that name its place; written with the rest by writeValues().
    FileItem* insertItem(const QString& path, const QString& folder) {
        FileItem* item = FileItem::insertInManagedObjectContext(moc_);
        values_.clear();
        values_.append({FileItemAttributes::extension(), FileItem::stringValue(suffixOf(path))});
        values_.append({FileItemAttributes::folder(), FileItem::stringValue(folder)});
        values_.append({FileItemAttributes::fullpath(), FileItem::stringValue(path)});
        values_.append({FileItemAttributes::flagged(), QVariant(false)});
        created_.add(path, item);
        ++insertedCount_;
        return item;
    }

    // The item's values go in with one call (one hold of the context chain, one change record);
    // each is what its own setter would set, in the same order. A new item's place values are
    // already in `values_`.
    void writeValues(const QBEventDataRef& event, const QString& itemPath,
                     const platform::FileInfo& attributes, bool isNew, FileItem* item) {
        if (!isNew) {
            values_.clear();
        }
        values_.append({FileItemAttributes::uti(), FileItem::stringValue(attributes.typeIdentifier())});
        values_.append({FileItemAttributes::openTags(),
                        FileItem::stringValue(FileItem::openTagsOf(attributes.tagNames()))});
        for (platform::KeyValue& value : FileItem::filenameValues(
                 attributes.localizedName().isEmpty() ? platform::displayPath(lastComponent(itemPath))
                                                      : attributes.localizedName())) {
            values_.append(std::move(value));
        }
        const QString appBundleID = event->appBundleID();
        if (!appBundleID.isEmpty()) {
            values_.append({FileItemAttributes::bundleID(), FileItem::stringValue(appBundleID)});
        }
        const QDateTime date = event->date();
        bool takesDate = isNew;
        if (!isNew) {
            const QDateTime stored = item->modDate();
            takesDate = !stored.isValid() || date > stored;
        }
        if (takesDate) {
            values_.append({FileItemAttributes::modDate(), date.isValid() ? QVariant(date) : QVariant()});
        }
        item->setValues(values_);
    }

    // The application that sent the record, with its way back to the item.
    static void writeSource(const QBEventDataRef& event, FileItem* item) {
        const QString source = event->source();
        if (source.isEmpty()) {
            return;
        }
        const bool sameSource = item->sourceApplicationName() == source;
        item->setSourceApplicationName(source);
        const QString callback = event->callbackURL();
        const QString display = event->displayPath();
        if (!sameSource || !callback.isEmpty()) {
            item->setSourceApplicationCallbackURL(callback.isEmpty() ? QString() : callback);
        }
        if (!sameSource || !display.isEmpty()) {
            item->setSourceDisplayPath(display.isEmpty() ? QString() : display);
        }
    }

    // The item joins the filters it fits and leaves those it no longer fits; an inserted item is
    // in none yet.
    void fit(FileItem* item, bool inserted, const Filter::FitnessSubject& subject) {
        std::vector<platform::ManagedObjectID> current;
        if (!inserted) {
            current = item->toManyIDs(FileItemRelationships::filters());
        }
        for (const ActiveFilter& active : filters_) {
            if (!active.fits) {
                QB_LOG_WARN(
                    QStringLiteral("No fitness block for filter %1").arg(active.filter->identifier()));
                continue;
            }
            const bool member = std::find(current.begin(), current.end(), active.id) != current.end();
            if (active.fits(subject)) {
                if (!member) {
                    item->addFiltersObject(active.filter);
                }
            } else if (member) {
                item->removeFiltersObject(active.filter);
            }
        }
    }

    RecordMerger& merger_;
    platform::ManagedObjectContext* moc_;
    const QSet<QString>& skipOnce_;
    const QBIndexSettings& indexSettings_;
    const std::vector<FileItem*>& existingItems_;
    const std::vector<QString>& existingPaths_;
    std::shared_ptr<FileManager> fileManager_;
    std::vector<ActiveFilter> filters_;
    // Where the values the filters' tests read are in a row of them.
    std::optional<Filter::FitnessRowLayout> fitnessLayout_;
    // The next stored item the walk has not passed.
    size_t next_ = 0;
    int insertedCount_ = 0;
    int droppedExplicitAdds_ = 0;
    // Records whose files could not be read, told once at the end of the walk.
    PathTester::UnreadablePaths unreadable_;
    CreatedItems created_;
    QStringList foldersToClean_;
    // Favorites found at a new place during this walk, by that place.
    QHash<QString, FileItem*> relocated_;
    // Stored items whose cached icon is out of date.
    std::vector<platform::ManagedObjectID> iconResets_;
    // Items that passed, for the filters' tests after the walk (their values are final then), and
    // whether the walk inserted them (an inserted item is in no filter yet).
    std::vector<std::pair<FileItem*, bool>> toFit_;
    // Items the walk made and deleted again.
    QSet<FileItem*> dropped_;
    FolderOf folderOf_;
    QVarLengthArray<platform::KeyValue, 12> values_;
};

void RecordMerger::reportUnsorted(const std::vector<QString>& sortedPaths,
                                  const std::vector<QString>& existingPaths) const {
    // A programming error: said on the console, logged, and the merge goes on.
    auto reportOrder = [this](const char* label, const QString& array, const QString& element,
                              const QString& previous) {
        std::fprintf(
            stderr, "%s(%p) %s\n", "mergePaths", reportedAs_,
            QStringLiteral("%1 is not sorted %2").arg(QLatin1String(label), array).toUtf8().constData());
        QB_LOG_ERROR(QStringLiteral("In array %1 element %2 is not in ascending order relative to %3 ")
                         .arg(array, element, previous));
    };
    if (const int i = firstOutOfOrder(sortedPaths, samePath); i > 0) {
        reportOrder("sortedItems", describe(sortedPaths, samePath), sortedPaths[size_t(i)],
                    sortedPaths[size_t(i) - 1]);
    }
    if (const int i = firstOutOfOrder(existingPaths, samePath); i > 0) {
        reportOrder("existingItems", describe(existingPaths, samePath), existingPaths[size_t(i)],
                    existingPaths[size_t(i) - 1]);
    }
}

bool RecordMerger::mergeReadPaths(const std::vector<QBEventDataRef>& sortedEvents,
                                  const std::vector<QString>& sortedPaths,
                                  const std::vector<FileItem*>& existingItems,
                                  const std::vector<QString>& existingPaths,
                                  platform::ManagedObjectContext* moc, const QSet<QString>& skipOnce,
                                  const QBIndexSettings& indexSettings, PathReader& reader, bool checkOrder) {
    QB_LOG_DEBUG(QStringLiteral("Starting merge of %1 paths with %2 existing items")
                     .arg(sortedEvents.size())
                     .arg(existingItems.size()));
    if (checkOrder) {
        reportUnsorted(sortedPaths, existingPaths);
    }
    Merge merge(*this, moc, skipOnce, indexSettings, existingItems, existingPaths);
    merge.walk(sortedEvents, sortedPaths, reader);
    merge.fitFilters();
    merge.resetIcons();
    merge.finish();
    return merge.insertedAny();
}

void RecordMerger::cleanFolders(const QStringList& folders, platform::ManagedObjectContext* moc) {
    const QString fullpath = QStringLiteral("fullpath");
    for (const QString& folder : folders) {
        const platform::Predicate inside =
            platform::Predicate::equal(fullpath, folder) ||
            platform::Predicate::beginsWith(fullpath, folder + QLatin1Char('/'));
        const std::vector<platform::ManagedObject*> found =
            dataModel_->executeFetchRequest(FileItem::requestAllWithPredicate(inside), moc);
        QB_LOG_DEBUG(QStringLiteral("Deleting %1 items").arg(found.size()));
        for (platform::ManagedObject* object : found) {
            if (object->isDeleted()) {
                QB_LOG_DEBUG(
                    QStringLiteral("file %1 already deleted").arg(object->value(fullpath).toString()));
                continue;
            }
            moc->deleteObject(object);
        }
    }
}
}  // namespace quenbrook
