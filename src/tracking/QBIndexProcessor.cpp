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
#include "platform/files/NativePath.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/StringOrdering.h"

#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace quenbrook {

namespace {

// Threads that read the paths of one batch of events; file systems gain little from more.
constexpr size_t kMaxReadThreads = 4;

using platform::StringOrdering;
using platform::TypeIdentifiers;

// QFileInfo(path).path(), fileName() and suffix(), without building a QFileInfo for each path.
QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QStringLiteral(".");
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return path.left(slash);
}

// The tracking rules' verdict; the reason is only written to the debug log, and making it costs a
// string-table lookup.
bool acceptsPath(const QBIndexSettings& settings, const QString& path, QString* reason) {
    return settings.acceptsPath(path, Log::shared().isEnabled(LogLevel::Debug) ? reason : nullptr);
}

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

// The later of two dates; an invalid date never wins.
QDateTime later(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid()) {
        return b;
    }
    if (!b.isValid()) {
        return a;
    }
    return b > a ? b : a;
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

// Sorts by `fullpath`, reading each path once: values are read through the context, which is far
// dearer than comparing.
void sortByPath(std::vector<FileItem*>& items) {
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

const QString kSourceApplicationNameInfoKey = QStringLiteral("sourceApplicationName");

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

QBIndexProcessor::QBIndexProcessor(ZMDataModel* dataModel) : dataModel_(dataModel) {
    visibilityCache_.reserve(256);
}

QBIndexProcessor::~QBIndexProcessor() = default;

void QBIndexProcessor::setActiveApplicationProvider(std::function<QString()> provider) {
    std::lock_guard lock(mutex_);
    activeApp_ = std::move(provider);
}

void QBIndexProcessor::setAttributesReader(AttributesReader reader) {
    std::lock_guard lock(mutex_);
    attributesReader_ = std::move(reader);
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

std::optional<platform::FileInfo> QBIndexProcessor::readAttributes(const QString& path,
                                                                   platform::Error* error) const {
    AttributesReader reader;
    {
        std::lock_guard lock(mutex_);
        reader = attributesReader_;
    }
    return reader ? reader(path, error) : platform::FileInfo::read(path, error);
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
        date = later(date, m->date());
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
            sortByPath(items);
            items = deduplicateFileItems(items, moc);
            itemPaths = pathsOf(items, moc);
        }
        // Both lists are in path order by their making: the walk need not look.
        hasNewItems =
            mergeReadPaths(events, paths, items, itemPaths, moc, skipOnce, indexSettings, *reader, false);
    }

    const void* object = this;
    if (moc->hasChanges()) {
        const std::weak_ptr<QBIndexProcessor> weak = weak_from_this();
        const std::size_t records = queued.size();
        dataModel->saveContextToPersistentStore(dataModel->childContext(), [object, hasNewItems, weak,
                                                                            records] {
            if (const auto self = weak.lock()) {
                self->noteMergedRecords(records);
            }
            auto& center = platform::NotificationCenter::defaultCenter();
            center.post(QString(kIndexerAddedItemsNotification), object,
                        {{QString(kHasNewItemsKey), hasNewItems}});
            center.post(QString(kIndexerProcessedEventsNotification), object, {{QString(kChangedKey), true}});
        });
    } else {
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
    if (folder.size() < 2) {
        return true;
    }
    {
        const std::shared_lock lock(visibilityMutex_);
        auto found = visibilityCache_.constFind(folder);
        if (found != visibilityCache_.constEnd()) {
            return *found;
        }
    }
    platform::Error error;
    const std::optional<platform::FileInfo> info = readAttributes(folder, &error);
    const QString type = info ? info->typeIdentifier() : QString();
    bool answer = false;
    if (!type.isEmpty() && (TypeIdentifiers::conformsTo(type, QString(TypeIdentifiers::kPackage)) ||
                            TypeIdentifiers::conformsTo(type, QString(TypeIdentifiers::kBundle)))) {
        answer = false;
    } else {
        answer = checkFolderHierarchyOfPath(parentPath(folder));
    }
    const std::unique_lock lock(visibilityMutex_);
    visibilityCache_.insert(folder, answer);
    return answer;
}

bool QBIndexProcessor::pathPassesTests(const QString& path, const QBIndexSettings& indexSettings,
                                       FileManager& fileManager, platform::ManagedObjectContext* moc,
                                       bool forcePass, std::optional<platform::FileInfo>* attributes) {
    Q_UNUSED(moc);
    return pathPassesTests(
        path, parentPath(path), indexSettings, forcePass, [&] { return fileManager.fileExistsAtPath(path); },
        [&](platform::Error* error) { return readAttributes(path, error); }, attributes);
}

bool QBIndexProcessor::pathPassesTests(
    const QString& path, const QString& folder, const QBIndexSettings& indexSettings, bool forcePass,
    const std::function<bool()>& exists,
    const std::function<std::optional<platform::FileInfo>(platform::Error*)>& read,
    std::optional<platform::FileInfo>* attributes, const PathReader::Verdicts* known) {
    if (!forcePass && !exists()) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 doesn't exist").arg(path));
        return false;
    }
    if (!forcePass &&
        !(known && known->inPlainFolders ? *known->inPlainFolders : checkFolderHierarchyOfPath(folder))) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 is in a package or in a bundle").arg(path));
        return false;
    }
    platform::Error error;
    std::optional<platform::FileInfo> info = read(&error);
    if (!info) {
        QB_LOG_ERROR(QStringLiteral("ERROR getting URL attributes: %1").arg(error.message));
        return false;
    }
    const bool hidden = info->isHidden();
    if (attributes) {
        *attributes = std::move(info);
    }
    if (forcePass) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 passes the index with reason: (external source)").arg(path));
        return true;
    }
    if (hidden) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 is hidden").arg(path));
        return false;
    }
    QString reason;
    bool accepted = false;
    if (known && known->accepted) {
        accepted = *known->accepted;
        reason = known->reason;
    } else {
        accepted = acceptsPath(indexSettings, path, &reason);
    }
    if (accepted) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 passes the index with reason: %2").arg(path, reason));
    } else {
        QB_LOG_DEBUG(QStringLiteral("Path %1 doesn't pass the index, reason: %2").arg(path, reason));
    }
    return accepted;
}

namespace {

// The path test of a whole store's items, their files read over every core, this thread's among them:
// they are mostly in the kernel's caches, and each check is as much our own work (the rules, the
// folders above) as a statx.
class ProcessorPathsTestRun : public PathsTestRun {
  public:
    using Test = std::function<bool(const QString&, bool, PathReader::Reading&)>;
    // The paths are kept by the reader only.
    ProcessorPathsTestRun(std::unique_ptr<PathReader> reader, size_t capacity, Test test)
        : reader_(std::move(reader)), test_(std::move(test)) {
        forced_.reserve(capacity);
    }
    void add(const std::vector<QString>& paths, const std::vector<bool>& forcePass) override {
        reader_->supply(paths);
        forced_.insert(forced_.end(), forcePass.begin(), forcePass.end());
        forced_.resize(reader_->size(), false);
    }
    std::vector<bool> verdicts() override {
        reader_->endSupply();
        const size_t count = reader_->size();
        std::vector<bool> verdicts(count, false);
        for (size_t i = 0; i < count; ++i) {
            verdicts[i] = test_(reader_->path(i), forced_[i], reader_->reading(i));
        }
        return verdicts;
    }

  private:
    std::unique_ptr<PathReader> reader_;
    Test test_;
    std::vector<bool> forced_;
};

}  // namespace

std::vector<bool> QBIndexProcessor::pathsPassTests(const std::vector<QString>& paths,
                                                   const std::vector<bool>& forcePass,
                                                   const QBIndexSettings& indexSettings) {
    if (paths.empty()) {
        return {};
    }
    // An empty path is never read, and fails the test as it would alone.
    const std::unique_ptr<PathsTestRun> run = startPathsTests(paths.size(), indexSettings);
    std::vector<bool> forced(forcePass.begin(), forcePass.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                        forcePass.size(), paths.size())));
    forced.resize(paths.size(), false);
    run->add(paths, forced);
    return run->verdicts();
}

std::unique_ptr<PathsTestRun> QBIndexProcessor::startPathsTests(size_t capacity,
                                                                const QBIndexSettings& indexSettings) {
    // The verdicts use no value beyond the kind of each path, so only that is read.
    std::unique_ptr<PathReader> reader =
        startReadingPaths(capacity, indexSettings, PathReader::Depth::Kind,
                          size_t(std::max(1, QThread::idealThreadCount() - 1)));
    return std::make_unique<ProcessorPathsTestRun>(
        std::move(reader), capacity,
        [this, indexSettings](const QString& path, bool forced, PathReader::Reading& reading) {
            // The folder is looked at only for a path whose folders the reading did not judge.
            const QString folder = reading.verdicts.inPlainFolders ? QString() : parentPath(path);
            return pathPassesTests(
                path, folder, indexSettings, forced, [&] { return reading.exists; },
                [&](platform::Error* error) {
                    *error = reading.error;
                    return std::move(reading.attributes);
                },
                nullptr, &reading.verdicts);
        });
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
    return startReadingPaths(std::move(paths), indexSettings);
}

QBIndexProcessor::AttributesReader QBIndexProcessor::currentAttributesReader() const {
    std::lock_guard lock(mutex_);
    return attributesReader_;
}

size_t QBIndexProcessor::readHelpers(size_t maxHelpers) {
    return std::min<size_t>(size_t(std::max(1, QThread::idealThreadCount())),
                            maxHelpers > 0 ? maxHelpers : kMaxReadThreads);
}

PathReader::Precheck QBIndexProcessor::precheckFor(const QBIndexSettings& indexSettings) {
    // The walk's path test, as far as it goes without the store: a path that exists is in plain
    // folders or not, and one with values that is not hidden is taken by the rules or not.
    QBIndexSettings settings = indexSettings;
    settings.keepRealHome();
    return [this, settings = std::move(settings)](const QString& path, PathReader::Reading& reading) {
        if (!reading.exists) {
            return;
        }
        reading.verdicts.inPlainFolders = checkFolderHierarchyOfPath(parentPath(path));
        if (!*reading.verdicts.inPlainFolders || !reading.attributes || reading.attributes->isHidden()) {
            return;
        }
        reading.verdicts.accepted = acceptsPath(settings, path, &reading.verdicts.reason);
    };
}

std::unique_ptr<PathReader> QBIndexProcessor::startReadingPaths(std::vector<QString> paths,
                                                                const QBIndexSettings& indexSettings,
                                                                PathReader::Depth depth, size_t maxHelpers) {
    return std::make_unique<PathReader>(std::move(paths), currentAttributesReader(),
                                        FileManager::qb_newManager(), readHelpers(maxHelpers),
                                        precheckFor(indexSettings), depth);
}

std::unique_ptr<PathReader> QBIndexProcessor::startReadingPaths(size_t capacity,
                                                                const QBIndexSettings& indexSettings,
                                                                PathReader::Depth depth, size_t maxHelpers) {
    return std::make_unique<PathReader>(capacity, currentAttributesReader(), FileManager::qb_newManager(),
                                        readHelpers(maxHelpers), precheckFor(indexSettings), depth);
}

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
        acted = later(acted, member->actedDate());
        modified = later(modified, member->modDate());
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

std::vector<FileItem*> QBIndexProcessor::deduplicateFileItems(const std::vector<FileItem*>& items,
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
            last_ = parentPath(path);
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
    return mergeReadPaths(sortedEvents, paths, existingItems, pathsOf(existingItems, moc), moc, skipOnce,
                          indexSettings, *reader);
}

// One walk of the merge: the records and the stored items side by side, both sorted by path. Each
// record's path is tested, then its item is inserted, updated, kept or deleted; the filters' tests,
// the icon resets and the folder clean-up follow once the walk is over.
class QBIndexProcessor::Merge {
  public:
    Merge(QBIndexProcessor& processor, platform::ManagedObjectContext* moc, const QSet<QString>& skipOnce,
          const QBIndexSettings& indexSettings, const std::vector<FileItem*>& existingItems,
          const std::vector<QString>& existingPaths)
        : processor_(processor),
          moc_(moc),
          skipOnce_(skipOnce),
          indexSettings_(indexSettings),
          existingItems_(existingItems),
          existingPaths_(existingPaths),
          fileManager_(FileManager::qb_newManager()) {
        Filter::FitnessKeys keysRead;
        for (Filter* filter : processor_.dataModel_->activeFiltersInMOC(moc)) {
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
        processor_.dataModel_->performBlockOnUI(
            [ids = std::move(iconResets_)](ZMDataModel*, platform::ManagedObjectContext* ui) {
                for (const platform::ManagedObjectID& id : ids) {
                    if (auto* loaded = dynamic_cast<FileItem*>(ui->objectRegisteredForID(id))) {
                        loaded->clearCachedIcon();
                    }
                }
            });
    }

    void finish() {
        if (droppedExplicitAdds_ > kDroppedAddsLoggedSingly) {
            QB_LOG_INFO(QStringLiteral(
                            "%1 more explicit adds dropped by the merge: they do not pass the tracking rules")
                            .arg(droppedExplicitAdds_ - kDroppedAddsLoggedSingly));
        }
        processor_.cleanFolders(foldersToClean_, moc_);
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
        const bool passed = processor_.pathPassesTests(
            path, folder, indexSettings_, forced, [&] { return reading.exists; },
            [&](platform::Error* error) {
                *error = reading.error;
                return std::move(reading.attributes);
            },
            attributes, &reading.verdicts);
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
        if (!processor_.pathPassesTests(*itemPath, indexSettings_, *fileManager_, moc_, true, attributes)) {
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

    QBIndexProcessor& processor_;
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

void QBIndexProcessor::reportUnsorted(const std::vector<QString>& sortedPaths,
                                      const std::vector<QString>& existingPaths) const {
    // A programming error: said on the console, logged, and the merge goes on.
    auto reportOrder = [this](const char* label, const QString& array, const QString& element,
                              const QString& previous) {
        std::fprintf(
            stderr, "%s(%p) %s\n", "mergePaths", static_cast<const void*>(this),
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

bool QBIndexProcessor::mergeReadPaths(const std::vector<QBEventDataRef>& sortedEvents,
                                      const std::vector<QString>& sortedPaths,
                                      const std::vector<FileItem*>& existingItems,
                                      const std::vector<QString>& existingPaths,
                                      platform::ManagedObjectContext* moc, const QSet<QString>& skipOnce,
                                      const QBIndexSettings& indexSettings, PathReader& reader,
                                      bool checkOrder) {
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

void QBIndexProcessor::cleanFolders(const QStringList& folders, platform::ManagedObjectContext* moc) {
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
