#include "tracking/QBIndexProcessor.h"

#include "kit/FileManager.h"
#include "kit/SharedConstants.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/QBIndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/ActiveApplication.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/StringOrdering.h"

#include <algorithm>
#include <thread>

namespace quenbrook {

namespace {

using platform::StringOrdering;

// The items' paths, read under one hold of the context chain.
std::vector<QString> pathsOf(const std::vector<FileItem*>& items, platform::ManagedObjectContext* moc) {
    const std::vector<platform::ManagedObject*> objects(items.begin(), items.end());
    const std::vector<QVariant> values = moc->objectValues(objects, {FileItemAttributes::fullpath()});
    std::vector<QString> paths;
    paths.reserve(values.size());
    for (const QVariant& value : values) {
        paths.push_back(value.toString());
    }
    return paths;
}

// Records can be shared with their sender; a merged record is always a new one.
QBEventDataRef copyOf(const QBEventData& e) {
    QBEventDataRef copy = QBEventData::eventWithPath(e.path(), e.date(), e.appBundleID(), e.source(),
                                                     e.callbackURL(), e.displayPath());
    copy->setFlags(e.flags());
    copy->setExplicitlyAdded(e.explicitlyAdded());
    copy->setFirstLaunchLookBack(e.firstLaunchLookBack());
    return copy;
}

// How much a record tells beyond "this file was touched": a source outranks everything, an explicit
// add, a callback URL or a display path outranks a plain monitor record.
int weight(const QBEventData& e) {
    if (!e.source().isEmpty()) {
        return 2;
    }
    return (e.explicitlyAdded() || !e.callbackURL().isEmpty() || !e.displayPath().isEmpty()) ? 1 : 0;
}

}  // namespace

// ---- creation ------------------------------------------------------------------------------------

std::shared_ptr<QBIndexProcessor> QBIndexProcessor::sharedIndexProcessor() {
    static std::once_flag once;
    static std::shared_ptr<QBIndexProcessor> shared;
    std::call_once(once, [] {
        shared = create(ZMDataModel::sharedDataModel());
        EventSink::setShared(shared);
    });
    return shared;
}

std::shared_ptr<QBIndexProcessor> QBIndexProcessor::create(ZMDataModel* dataModel) {
    std::shared_ptr<QBIndexProcessor> processor(new QBIndexProcessor(dataModel));
    processor->scheduleProcessing();
    return processor;
}

QBIndexProcessor::QBIndexProcessor(ZMDataModel* dataModel)
    : dataModel_(dataModel), merger_(dataModel, pathTester_, this) {}

QBIndexProcessor::~QBIndexProcessor() = default;

void QBIndexProcessor::setActiveApplicationProvider(std::function<QString()> provider) {
    std::lock_guard lock(mutex_);
    activeApp_ = std::move(provider);
}

void QBIndexProcessor::setAttributesReader(AttributesReader reader) {
    pathTester_.setAttributesReader(std::move(reader));
}

QString QBIndexProcessor::currentAppBundleID() const {
    std::function<QString()> provider;
    {
        std::lock_guard lock(mutex_);
        provider = activeApp_;
    }
    if (provider) {
        return provider();
    }
    // The active application is a main-thread object.
    QString answer;
    platform::DispatchQueue::main().sync(
        [&] { answer = platform::ActiveApplication::shared().applicationID(); });
    return answer;
}
// ---- accepting records ---------------------------------------------------------------------------

std::vector<QBEventDataRef> QBIndexProcessor::freshEvents(const std::vector<QBEventDataRef>& events,
                                                          const QDateTime& now) {
    const QDateTime cutoff = now.addSecs(-kStaleAfterSeconds);
    std::vector<QBEventDataRef> kept;
    kept.reserve(events.size());
    for (const QBEventDataRef& e : events) {
        if (!e) {
            continue;
        }
        // First-launch look-back records reach a day back on purpose.
        if (e->explicitlyAdded() || !e->source().isEmpty() || e->firstLaunchLookBack() ||
            e->date() > cutoff) {
            kept.push_back(e);
        }
    }
    return kept;
}

void QBIndexProcessor::addEvents(const std::vector<QBEventDataRef>& events) {
    const std::vector<QBEventDataRef> kept = freshEvents(events, platform::Clock::now());
    const size_t dropped = events.size() - kept.size();
    if (dropped > 0) {
        QB_LOG_DEBUG(QStringLiteral("Filtered out %1 stale events (older than one hour)").arg(dropped));
    }
    eventQueue_.addObjectsFromArray(kept);
    scheduleProcessing();
}

bool QBIndexProcessor::isAllowedCallbackURL(const QString& callbackURL) {
    const QUrl url(callbackURL, QUrl::StrictMode);
    // Without a scheme the address could be taken for a file.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    static const QStringList refused = {
        QStringLiteral("file"), QStringLiteral("javascript"), QStringLiteral("data"),
        QString(kAddURLScheme), QString(kAddRecentScheme),    QString(kEmptyListScheme),
    };
    return !refused.contains(url.scheme(), Qt::CaseInsensitive);
}

void QBIndexProcessor::addPath(const QString& path, const QString& source, const QString& callbackURL,
                               const QString& displayPath, const QString& bundleID) {
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
        QB_LOG_WARN(QStringLiteral("Ignoring add-recent request with invalid path: %1").arg(path));
        return;
    }
    QB_LOG_DEBUG(QStringLiteral("path: %1, source: %2, url: %3, displayPath: %4 bundleID: %5")
                     .arg(path, source, callbackURL, displayPath, bundleID));
    const QString appBundleID = bundleID.isEmpty() ? currentAppBundleID() : bundleID;
    // A double click opens the callback URL: an outside caller must not choose what that launches.
    QString keptCallbackURL = callbackURL;
    if (!callbackURL.isEmpty() && !isAllowedCallbackURL(callbackURL)) {
        QB_LOG_WARN(
            QStringLiteral("Ignoring callback URL of add-recent request for %1: %2").arg(path, callbackURL));
        keptCallbackURL.clear();
    }
    QBEventDataRef event = QBEventData::eventWithPath(path, platform::Clock::now(), appBundleID, source,
                                                      keptCallbackURL, displayPath);
    event->setExplicitlyAdded(true);
    addEvents({event});
}

void QBIndexProcessor::addPaths(const QStringList& paths) {
    const QString appBundleID = currentAppBundleID();
    QB_LOG_DEBUG(QStringLiteral("[Drop] addPaths called with %1 paths: %2")
                     .arg(paths.size())
                     .arg(QStringLiteral("(%1)").arg(paths.join(QStringLiteral(", ")))));
    QB_LOG_DEBUG(QStringLiteral("[Drop] currentAppBundleID: %1").arg(appBundleID));
    const QDateTime now = platform::Clock::now();
    std::vector<QBEventDataRef> events;
    for (const QString& path : paths) {
        if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
            QB_LOG_WARN(QStringLiteral("Ignoring explicit addition with invalid path: %1").arg(path));
            continue;
        }
        QBEventDataRef event = QBEventData::eventWithPath(path, now, appBundleID);
        event->setExplicitlyAdded(true);
        events.push_back(std::move(event));
    }
    QB_LOG_DEBUG(QStringLiteral("[Drop] Created %1 events, calling addEvents").arg(events.size()));
    addEvents(events);
}

void QBIndexProcessor::skipOnceEventsForPaths(const QStringList& paths) {
    std::lock_guard lock(mutex_);
    for (const QString& path : paths) {
        skipOnce_.insert(path);
    }
}

void QBIndexProcessor::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void QBIndexProcessor::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    scheduleProcessing();
}

bool QBIndexProcessor::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

// ---- timing --------------------------------------------------------------------------------------

void QBIndexProcessor::scheduleProcessing() {
    std::weak_ptr<QBIndexProcessor> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard lock(self->mutex_);
        if (self->eventQueue_.isEmpty()) {
            if (self->processingTimer_) {
                *self->processingTimer_ = false;
            }
            return;
        }
        // A new one-shot timer each time; the one pending before stays armed.
        auto timer = std::make_shared<bool>(true);
        self->processingTimer_ = timer;
        platform::DispatchQueue::main().after(std::chrono::milliseconds(kProcessingDelayMs), [weak, timer] {
            auto processor = weak.lock();
            if (processor && *timer) {
                processor->processEvents();
            }
        });
    });
}

void QBIndexProcessor::processEvents() {
    if (eventQueue_.isEmpty()) {
        return;
    }
    auto self = shared_from_this();
    dataModel_->performBlock([self](ZMDataModel* dataModel, platform::ManagedObjectContext* moc) {
        self->processBatch(dataModel, moc);
    });
}

// ---- one batch -----------------------------------------------------------------------------------

namespace {

// One record for several of the same path, in the order they arrived. The winner carries the
// source values and the application stamp: of plain records the earliest, otherwise the later of
// the weightiest.
QBEventDataRef mergedRecord(const std::vector<QBEventDataRef>& members) {
    const QBEventDataRef* winner = &members.front();
    QDateTime date = members.front()->date();
    std::uint64_t flags = 0;
    bool explicitlyAdded = false;
    bool lookBack = false;
    for (const QBEventDataRef& m : members) {
        const int w = weight(*m);
        if (&m != &members.front() && (w > weight(**winner) || (w > 0 && w == weight(**winner)))) {
            winner = &m;
        }
        date = RecordMerger::later(date, m->date());
        flags |= m->flags();
        explicitlyAdded = explicitlyAdded || m->explicitlyAdded();
        lookBack = lookBack || m->firstLaunchLookBack();
    }
    QBEventDataRef merged = copyOf(**winner);
    merged->setDate(date);
    merged->setFlags(flags);
    merged->setExplicitlyAdded(explicitlyAdded);
    merged->setFirstLaunchLookBack(lookBack);
    // A callback URL or display path the winner lacks comes from the latest record of the
    // same source that has one.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if ((*it)->source() != merged->source()) {
            continue;
        }
        if (merged->callbackURL().isEmpty() && !(*it)->callbackURL().isEmpty()) {
            merged->setCallbackURL((*it)->callbackURL());
        }
        if (merged->displayPath().isEmpty() && !(*it)->displayPath().isEmpty()) {
            merged->setDisplayPath((*it)->displayPath());
        }
    }
    return merged;
}

}  // namespace

std::vector<QBEventDataRef> QBIndexProcessor::uniqueEventsByPath(const std::vector<QBEventDataRef>& events) {
    QHash<QString, size_t> slotOfPath;
    std::vector<std::vector<QBEventDataRef>> slots;
    for (const QBEventDataRef& e : events) {
        if (!e) {
            continue;
        }
        const QString path = e->path();
        auto found = slotOfPath.constFind(path);
        if (found == slotOfPath.constEnd()) {
            slotOfPath.insert(path, slots.size());
            slots.push_back({e});
        } else {
            slots[*found].push_back(e);
        }
    }

    std::vector<QBEventDataRef> unique;
    unique.reserve(slots.size());
    for (const auto& members : slots) {
        unique.push_back(members.size() == 1 ? members.front() : mergedRecord(members));
    }
    return unique;
}

namespace {

using KeyedEvents = std::vector<std::pair<QString, const QBEventDataRef*>>;

// Each record beside its path, read once (a record's getters copy under its lock).
KeyedEvents keyedByPath(const std::vector<QBEventDataRef>& events) {
    KeyedEvents keyed;
    keyed.reserve(events.size());
    for (const QBEventDataRef& e : events) {
        if (e) {
            keyed.emplace_back(e->path(), &e);
        }
    }
    return keyed;
}

// One record per path, sorted by path, with the paths beside them in `paths`. A stable sort keeps
// the records of one path in the order they arrived.
std::vector<QBEventDataRef> uniqueSortedByPath(KeyedEvents keyed, std::vector<QString>* paths) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return StringOrdering::less(a.first, b.first); });
    std::vector<QBEventDataRef> unique;
    unique.reserve(keyed.size());
    paths->clear();
    paths->reserve(keyed.size());
    std::vector<QBEventDataRef> members;
    for (size_t i = 0; i < keyed.size();) {
        size_t end = i + 1;
        while (end < keyed.size() && keyed[end].first == keyed[i].first) {
            ++end;
        }
        if (end == i + 1) {
            unique.push_back(*keyed[i].second);
        } else {
            members.clear();
            for (size_t m = i; m < end; ++m) {
                members.push_back(*keyed[m].second);
            }
            unique.push_back(mergedRecord(members));
        }
        paths->push_back(std::move(keyed[i].first));
        i = end;
    }
    return unique;
}

// From this many records on, a batch sorts them on a thread of its own while it looks up the
// stored items; below it the thread's start costs more than the sort.
constexpr size_t kSortAsideRecords = 2000;

// The place of each of the batch's paths, sorted and each once, by path.
QHash<QString, size_t> placesOf(const std::vector<QString>& sortedPaths) {
    QHash<QString, size_t> places;
    places.reserve(static_cast<qsizetype>(sortedPaths.size()));
    for (size_t i = 0; i < sortedPaths.size(); ++i) {
        places.insert(sortedPaths[i], i);
    }
    return places;
}

// Puts the stored items, with their paths, in the order of the batch's sorted paths: the places of
// their paths are numbers, far quicker to sort than the paths. False, with nothing changed, when
// two items share a path (or one's path is not among the batch's).
bool orderByPlaces(const QHash<QString, size_t>& places, std::vector<FileItem*>* items,
                   std::vector<QString>* itemPaths) {
    std::vector<std::pair<size_t, size_t>> order;
    order.reserve(items->size());
    for (size_t i = 0; i < items->size(); ++i) {
        const auto place = places.constFind((*itemPaths)[i]);
        if (place == places.constEnd()) {
            return false;
        }
        order.emplace_back(*place, i);
    }
    std::sort(order.begin(), order.end());
    for (size_t k = 1; k < order.size(); ++k) {
        if (order[k].first == order[k - 1].first) {
            return false;
        }
    }
    std::vector<FileItem*> orderedItems;
    std::vector<QString> orderedPaths;
    orderedItems.reserve(order.size());
    orderedPaths.reserve(order.size());
    for (const auto& [place, i] : order) {
        orderedItems.push_back((*items)[i]);
        orderedPaths.push_back(std::move((*itemPaths)[i]));
    }
    *items = std::move(orderedItems);
    *itemPaths = std::move(orderedPaths);
    return true;
}

}  // namespace

void QBIndexProcessor::processBatch(ZMDataModel* dataModel, platform::ManagedObjectContext* moc) {
    const std::vector<QBEventDataRef> queued = eventQueue_.dequeueAll();
    KeyedEvents keyed = keyedByPath(queued);
    bool hasNewItems = false;
    if (!keyed.empty()) {
        const QSet<QString> skipOnce = takeSkipOnce();
        const QBIndexSettings indexSettings = dataModel->indexSettingsObjectFromMOC(moc);
        QStringList lookup;
        lookup.reserve(static_cast<qsizetype>(keyed.size()));
        for (const auto& entry : keyed) {
            lookup << entry.first;
        }
        // The records are sorted and merged by path, and their files read, while the stored items
        // are looked up: those need this context, the others nothing of it.
        std::vector<QString> paths;
        std::vector<QBEventDataRef> events;
        std::unique_ptr<PathReader> reader;
        QHash<QString, size_t> places;
        auto prepare = [&] {
            events = uniqueSortedByPath(std::move(keyed), &paths);
            reader = startReading(events, paths, skipOnce, indexSettings);
            places = placesOf(paths);
        };
        // Joined at the latest when it goes out of scope.
        std::jthread preparing;
        if (keyed.size() >= kSortAsideRecords) {
            preparing = std::jthread(prepare);
        } else {
            prepare();
        }
        // Favorites whose files moved carry their new paths before the lookup by path.
        dataModel->refreshFavoriteFilePathsInMOC(moc);
        std::vector<QString> itemPaths;
        std::vector<FileItem*> items = dataModel->itemsWithPathsInAnyOrder(lookup, moc, &itemPaths);
        if (preparing.joinable()) {
            preparing.join();
        }
        // The stored items take the order of the records' paths; rows that share a path are sorted
        // and merged into one.
        if (!orderByPlaces(places, &items, &itemPaths)) {
            RecordMerger::sortByPath(items);
            items = merger_.deduplicateFileItems(items, moc);
            itemPaths = pathsOf(items, moc);
        }
        // Both lists are in path order by their making: the walk need not look.
        hasNewItems = merger_.mergeReadPaths(events, paths, items, itemPaths, moc, skipOnce, indexSettings,
                                             *reader, false);
    }

    // A batch with the first run's look-back records completes the store's first import once it is
    // in the file (the store then no longer asks the next start to look back a day).
    const bool lookBack = std::any_of(queued.begin(), queued.end(),
                                      [](const QBEventDataRef& e) { return e && e->firstLaunchLookBack(); });
    const void* object = this;
    if (moc->hasChanges()) {
        const std::weak_ptr<QBIndexProcessor> weak = weak_from_this();
        const std::size_t records = queued.size();
        dataModel->saveContextToPersistentStore(dataModel->childContext(), [object, hasNewItems, weak,
                                                                            records, lookBack] {
            if (const auto self = weak.lock()) {
                if (lookBack) {
                    self->dataModel_->recordRecentlyUsedImportDone();
                }
                self->noteMergedRecords(records);
            }
            auto& center = platform::NotificationCenter::defaultCenter();
            center.post(QString(kIndexerAddedItemsNotification), object,
                        {{QString(kHasNewItemsKey), hasNewItems}});
            center.post(QString(kIndexerProcessedEventsNotification), object, {{QString(kChangedKey), true}});
        });
    } else {
        if (lookBack) {
            dataModel->recordRecentlyUsedImportDone();
        }
        platform::NotificationCenter::defaultCenter().post(QString(kIndexerProcessedEventsNotification),
                                                           object, {{QString(kChangedKey), false}});
    }
}

void QBIndexProcessor::noteMergedRecords(std::size_t count) {
    recordsSinceRelease_ += count;
    const std::uint64_t generation = ++releaseGeneration_;
    if (recordsSinceRelease_ < kRecordsBeforeMemoryRelease) {
        return;
    }
    const std::weak_ptr<QBIndexProcessor> weak = weak_from_this();
    platform::DispatchQueue::main().after(kMemoryReleaseQuiet, [weak, generation] {
        const auto self = weak.lock();
        if (!self || self->releaseGeneration_ != generation) {
            return;
        }
        self->recordsSinceRelease_ = 0;
        self->dataModel_->releaseIdleMemory();
    });
}

// ---- the path test -------------------------------------------------------------------------------

bool QBIndexProcessor::checkFolderHierarchyOfPath(const QString& folder) {
    return pathTester_.checkFolderHierarchyOfPath(folder);
}

bool QBIndexProcessor::pathPassesTests(const QString& path, const QBIndexSettings& indexSettings,
                                       FileManager& fileManager, platform::ManagedObjectContext* moc,
                                       bool forcePass, std::optional<platform::FileInfo>* attributes) {
    Q_UNUSED(moc);
    return pathTester_.pathPassesTests(path, indexSettings, fileManager, forcePass, attributes);
}

std::vector<bool> QBIndexProcessor::pathsPassTests(const std::vector<QString>& paths,
                                                   const std::vector<bool>& forcePass,
                                                   const QBIndexSettings& indexSettings) {
    return pathTester_.pathsPassTests(paths, forcePass, indexSettings);
}

std::unique_ptr<PathsTestRun> QBIndexProcessor::startPathsTests(size_t capacity,
                                                                const QBIndexSettings& indexSettings) {
    return pathTester_.startPathsTests(capacity, indexSettings);
}

QSet<QString> QBIndexProcessor::takeSkipOnce() {
    QSet<QString> taken;
    std::lock_guard lock(mutex_);
    taken.swap(skipOnce_);
    return taken;
}

std::unique_ptr<PathReader> QBIndexProcessor::startReading(const std::vector<QBEventDataRef>& sortedEvents,
                                                           const std::vector<QString>& sortedPaths,
                                                           const QSet<QString>& skipOnce,
                                                           const QBIndexSettings& indexSettings) {
    // Paths skipped once are not read.
    std::vector<QString> paths;
    paths.reserve(sortedEvents.size());
    for (const QString& path : sortedPaths) {
        paths.push_back(skipOnce.contains(path) ? QString() : path);
    }
    return pathTester_.startReadingPaths(std::move(paths), indexSettings);
}

// ---- the merge -----------------------------------------------------------------------------------

std::vector<FileItem*> QBIndexProcessor::deduplicateFileItems(const std::vector<FileItem*>& items,
                                                              platform::ManagedObjectContext* moc) {
    return merger_.deduplicateFileItems(items, moc);
}

bool QBIndexProcessor::mergePaths(const std::vector<QBEventDataRef>& sortedEvents,
                                  const std::vector<FileItem*>& existingItems,
                                  platform::ManagedObjectContext* moc) {
    std::vector<QString> paths;
    paths.reserve(sortedEvents.size());
    for (const QBEventDataRef& event : sortedEvents) {
        paths.push_back(event->path());
    }
    const QSet<QString> skipOnce = takeSkipOnce();
    const QBIndexSettings indexSettings = dataModel_->indexSettingsObjectFromMOC(moc);
    const std::unique_ptr<PathReader> reader = startReading(sortedEvents, paths, skipOnce, indexSettings);
    return merger_.mergeReadPaths(sortedEvents, paths, existingItems, pathsOf(existingItems, moc), moc,
                                  skipOnce, indexSettings, *reader);
}

void QBIndexProcessor::cleanFolders(const QStringList& folders, platform::ManagedObjectContext* moc) {
    merger_.cleanFolders(folders, moc);
}

}  // namespace quenbrook
