#include "model/ZMDataModel.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace quenbrook {

using platform::FetchRequest;
using platform::ManagedObject;
using platform::Predicate;

namespace {

const char* const kNoFitnessBlockMessage = "No fitness block for filter %1";

// Items whose values the full pass reads at once.
constexpr size_t kPassSliceSize = 1000;
// From how many items the pass shares its tests with helper threads, and with how many at most.
constexpr size_t kSharedSliceMinimum = 2000;
constexpr size_t kSliceHelpers = 3;

std::vector<Filter*> asFilters(const std::vector<ManagedObject*>& objects) {
    std::vector<Filter*> filters;
    filters.reserve(objects.size());
    for (ManagedObject* object : objects) {
        if (auto* filter = dynamic_cast<Filter*>(object)) {
            filters.push_back(filter);
        }
    }
    return filters;
}

// Positions 1 to n in list order.
void renumberFilters(const std::vector<Filter*>& filters) {
    qint32 position = 1;
    for (Filter* filter : filters) {
        filter->setPositionValue(position++);
    }
}

// The item's values for the fitness test, read once and shared by every filter.
QVariantMap fitnessValues(const FileItem* item) {
    QVariantMap values;
    for (const QString& key : Filter::keysForFilterFitnessBlock()) {
        values.insert(key, item->value(key));
    }
    return values;
}

// Runs a job over the items of one slice after another on a few threads, this one among them; the
// helper threads live as long as this does, so a pass of many slices starts them once.
class SliceSharing {
  public:
    using Job = std::function<void(size_t from, size_t to)>;
    explicit SliceSharing(size_t helpers) {
        for (size_t h = 0; h < helpers; ++h) {
            threads_.emplace_back([this, part = h + 1] { work(part); });
        }
    }
    ~SliceSharing() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    SliceSharing(const SliceSharing&) = delete;
    SliceSharing& operator=(const SliceSharing&) = delete;

    // Calls `job` over [0, count) in one part per thread and returns once every part is done.
    void run(size_t count, const Job& job) {
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            count_ = count;
            pending_ = threads_.size();
            ++round_;
        }
        start_.notify_all();
        const auto [from, to] = part(0, count);
        job(from, to);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

  private:
    std::pair<size_t, size_t> part(size_t index, size_t count) const {
        const size_t parts = threads_.size() + 1;
        return {count * index / parts, count * (index + 1) / parts};
    }
    void work(size_t index) {
        size_t seen = 0;
        for (;;) {
            const Job* job = nullptr;
            size_t count = 0;
            {
                std::unique_lock lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || round_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = round_;
                job = job_;
                count = count_;
            }
            const auto [from, to] = part(index, count);
            (*job)(from, to);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) {
                done_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    const Job* job_ = nullptr;
    size_t count_ = 0;
    size_t pending_ = 0;
    size_t round_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Brings one item's membership in each filter to the answers, changing only what differs, so an
// unchanged item records no change. `isMember(a)` tells whether the item is in answer a's filter now.
template <typename IsMember>
void applyMemberships(FileItem* item, const std::vector<std::pair<Filter*, bool>>& answers,
                      IsMember isMember) {
    for (size_t a = 0; a < answers.size(); ++a) {
        const auto& [filter, member] = answers[a];
        if (member == isMember(a)) {
            continue;
        }
        if (member) {
            item->addFiltersObject(filter);
        } else {
            item->removeFiltersObject(filter);
        }
    }
}

// The same, reading the item's present filters once.
void setMemberships(FileItem* item, const std::vector<std::pair<Filter*, bool>>& answers) {
    const std::vector<platform::ManagedObjectID> current = item->toManyIDs(FileItemRelationships::filters());
    applyMemberships(item, answers, [&](size_t a) {
        return std::find(current.begin(), current.end(), answers[a].first->ManagedObject::objectID()) !=
               current.end();
    });
}

// The same for an item whose present filters were read with others', as the filters' primary keys
// (`filterKeys`, one per answer).
void setMemberships(FileItem* item, const std::vector<std::pair<Filter*, bool>>& answers,
                    const std::vector<qint64>& filterKeys, const qint64* current, const qint64* currentEnd) {
    applyMemberships(item, answers,
                     [&](size_t a) { return std::find(current, currentEnd, filterKeys[a]) != currentEnd; });
}

}  // namespace

std::vector<Filter*> ZMDataModel::activeFiltersInMOC(Context* moc) {
    return asFilters(executeFetchRequest(Filter::requestAllWhere(FilterAttributes::active(), true), moc));
}

std::vector<Filter*> ZMDataModel::activeFiltersByPositionInMOC(Context* moc) {
    return asFilters(
        executeFetchRequest(Filter::requestAllSortedBy(FilterAttributes::position(), true,
                                                       Predicate::equal(FilterAttributes::active(), true)),
                            moc));
}

std::vector<Filter*> ZMDataModel::flaggedFiltersInMOC(Context* moc) {
    return asFilters(executeFetchRequest(Filter::requestAllWhere(FilterAttributes::flagged(), true), moc));
}

std::vector<Filter*> ZMDataModel::allFiltersSortedByPositionInMOC(Context* moc) {
    return asFilters(
        executeFetchRequest(Filter::requestAllSortedBy(FilterAttributes::position(), true), moc));
}

int ZMDataModel::numberOfFiltersInMoc(Context* moc) {
    if (!moc) {
        return 0;
    }
    platform::Error error;
    const int count = moc->count(Filter::requestAll(), &error);
    if (!error.isNull()) {
        handleError(error);
    }
    return count;
}

Filter* ZMDataModel::filterWithURIRepresentation(const QUrl& uri) {
    const ContextPtr ui = uiContext();
    if (!ui || !ui->persistentStoreCoordinator()) {
        return nullptr;
    }
    const std::optional<platform::ManagedObjectID> id =
        ui->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri.toString());
    // Only filters: an item's or a rule's URI must never be taken for one.
    if (!id || id->entityName() != Filter::entityName()) {
        return nullptr;
    }
    return dynamic_cast<Filter*>(ui->existingObjectWithID(*id));
}

Filter* ZMDataModel::insertFilterWithTitle(const QString& title, const QString& iconName, Context* moc) {
    Filter* filter = Filter::insertInManagedObjectContext(moc);
    if (!filter) {
        return nullptr;
    }
    filter->setTitle(title);
    filter->setIconName(iconName);
    // The count already includes the new filter.
    filter->setPositionValue(numberOfFiltersInMoc(moc));
    return filter;
}

void ZMDataModel::deleteFilter(Filter* filter, Context* moc) {
    if (!filter || !moc) {
        return;
    }
    moc->deleteObject(filter);
    adjustFilterPositionsInMOC(moc);
}

void ZMDataModel::moveFilterAtPosition(int from, int toPosition, Context* moc) {
    std::vector<Filter*> filters = allFiltersSortedByPositionInMOC(moc);
    const int count = static_cast<int>(filters.size());
    if (from < 1 || from > count || toPosition < 1 || toPosition > count) {
        QB_LOG_WARN(QStringLiteral("[Filters] moveOutOfRange from=%1 to=%2 count=%3")
                        .arg(from)
                        .arg(toPosition)
                        .arg(count));
        return;
    }
    Filter* moved = filters[static_cast<size_t>(from - 1)];
    filters.erase(filters.begin() + (from - 1));
    filters.insert(filters.begin() + (toPosition - 1), moved);
    renumberFilters(filters);
}

void ZMDataModel::moveFilter(Filter* filter, int toPosition) {
    if (!filter) {
        return;
    }
    Context* moc = filter->managedObjectContext();
    const std::vector<Filter*> filters = allFiltersSortedByPositionInMOC(moc);
    const auto found = std::find(filters.begin(), filters.end(), filter);
    if (found == filters.end()) {
        return;
    }
    moveFilterAtPosition(static_cast<int>(found - filters.begin()) + 1, toPosition, moc);
}

void ZMDataModel::adjustFilterPositionsInMOC(Context* moc) {
    renumberFilters(allFiltersSortedByPositionInMOC(moc));
}

FilterAttribute* ZMDataModel::insertAttributeType(qint32 type, const QString& withValue, Context* moc) {
    FilterAttribute* attribute = FilterAttribute::insertInManagedObjectContext(moc);
    if (attribute) {
        attribute->setTypeValue(type);
        attribute->setValue(withValue);
    }
    return attribute;
}

std::vector<FilterAttribute*> ZMDataModel::insertFilterAttributesOfType(qint32 type,
                                                                        const QStringList& withValues,
                                                                        Context* moc) {
    std::vector<FilterAttribute*> attributes;
    attributes.reserve(static_cast<size_t>(withValues.size()));
    for (const QString& value : withValues) {
        if (FilterAttribute* attribute = insertAttributeType(type, value, moc)) {
            attributes.push_back(attribute);
        }
    }
    return attributes;
}

void ZMDataModel::updateFilterMembershipsForFileItem(FileItem* item, const std::vector<Filter*>& filters) {
    if (!item || filters.empty()) {
        return;
    }
    const QVariantMap values = fitnessValues(item);
    std::vector<std::pair<Filter*, bool>> answers;
    answers.reserve(filters.size());
    for (Filter* filter : filters) {
        const Filter::FitnessBlock fits = filter->filterFitnessBlock();
        answers.emplace_back(filter, fits && fits(values));
    }
    setMemberships(item, answers);
}

void ZMDataModel::processAllFileItemsWithFilters(const std::vector<Filter*>& filters,
                                                 Completion completionBlock) {
    if (filters.empty()) {
        if (completionBlock) {
            platform::DispatchQueue::main().async(std::move(completionBlock));
        }
        return;
    }
    // Object IDs cross queues; the filters themselves stay in their own context.
    std::vector<platform::ManagedObjectID> filterIDs;
    filterIDs.reserve(filters.size());
    for (const Filter* filter : filters) {
        filterIDs.push_back(filter->ManagedObject::objectID());
    }
    const ContextPtr child = childContext();
    if (!child) {
        return;
    }
    performInContext(
        child, [child, filterIDs = std::move(filterIDs), completion = std::move(completionBlock)](
                   ZMDataModel* dataModel, Context* moc) mutable {
            // Each test is built once per pass; only the values some test can read are read.
            std::vector<std::pair<Filter*, Filter::SubjectTest>> tests;
            Filter::FitnessKeys keysRead;
            for (Filter* filter : asFilters(dataModel->objectsWithObjectIDs(filterIDs, moc))) {
                tests.emplace_back(filter, filter->filterSubjectTest(&keysRead));
            }
            const Filter::FitnessRowLayout layout(keysRead);
            // The filters an item belongs to are read as their primary keys, a slice of items at once.
            std::vector<qint64> filterKeys;
            std::vector<std::pair<Filter*, const Filter::SubjectTest*>> tested;
            for (const auto& [filter, fits] : tests) {
                if (!fits) {
                    QB_LOG_WARN(QString::fromLatin1(kNoFitnessBlockMessage).arg(filter->title()));
                } else {
                    filterKeys.push_back(filter->ManagedObject::objectID().primaryKey());
                    tested.emplace_back(filter, &fits);
                }
            }
            // The items are read by ID: an object is only made for an item whose memberships change.
            platform::Error error;
            const std::vector<platform::ManagedObjectID> items =
                moc->fetchIDsInSlices(FileItem::requestAll(), kPassSliceSize, &error);
            if (!error.isNull()) {
                dataModel->handleError(error);
            }
            // The tests, which need nothing but the values read, share a slice's items with a few
            // threads while the context's locks are held; a store of a few items is tested here alone.
            std::unique_ptr<SliceSharing> sharing;
            if (items.size() >= kSharedSliceMinimum && !tested.empty()) {
                sharing = std::make_unique<SliceSharing>(std::min<size_t>(
                    kSliceHelpers, static_cast<size_t>(std::max(0, QThread::idealThreadCount() - 1))));
            }
            std::vector<char> verdicts;
            std::vector<char> exists;
            std::vector<QVariant> values;
            const QStringList& keys = layout.keys;
            const auto width = static_cast<size_t>(keys.size());
            std::vector<std::pair<Filter*, bool>> answers;
            answers.reserve(tests.size());
            std::vector<size_t> changing;
            std::vector<platform::ManagedObjectID> changingIDs;
            // The values of a slice of items are read in one go; each item's values are then shared
            // by every filter's test.
            for (size_t start = 0; start < items.size(); start += kPassSliceSize) {
                const size_t end = std::min(items.size(), start + kPassSliceSize);
                const std::vector<platform::ManagedObjectID> slice(
                    items.begin() + static_cast<std::ptrdiff_t>(start),
                    items.begin() + static_cast<std::ptrdiff_t>(end));
                // One hold of the context's locks for the slice's reads and membership changes, rather
                // than every lock taken again for each; a waiting thread has them between slices.
                const platform::ManagedObjectContext::ChainHold hold(*moc);
                // Another context may have deleted some since the fetch: those are told apart here.
                moc->valuesOfIDs(slice, keys, &values, &exists);
                const platform::ManagedObjectContext::ToManyKeys members =
                    moc->toManyKeysOfIDs(slice, FileItemRelationships::filters());
                // Every item's answers, a row of one per tested filter; those gone since the fetch
                // are answered too, and their answers go unused.
                verdicts.assign(slice.size() * tested.size(), 0);
                const auto answerItems = [&](size_t from, size_t to) {
                    for (size_t i = from; i < to; ++i) {
                        const Filter::FitnessSubject subject(values.data() + i * width, layout);
                        char* row = verdicts.data() + i * tested.size();
                        for (size_t t = 0; t < tested.size(); ++t) {
                            row[t] = (*tested[t].second)(subject) ? 1 : 0;
                        }
                    }
                };
                if (sharing) {
                    sharing->run(slice.size(), answerItems);
                } else {
                    answerItems(0, slice.size());
                }
                // The items whose memberships change, then their objects, made in one go.
                changing.clear();
                changingIDs.clear();
                for (size_t i = 0; i < slice.size(); ++i) {
                    if (!exists[i]) {
                        continue;
                    }
                    const qint64* current = members.keys.data() + members.offsets[i];
                    const qint64* currentEnd = members.keys.data() + members.offsets[i + 1];
                    const char* row = verdicts.data() + i * tested.size();
                    for (size_t t = 0; t < tested.size(); ++t) {
                        const bool member = row[t] != 0;
                        if (member != (std::find(current, currentEnd, filterKeys[t]) != currentEnd)) {
                            changing.push_back(i);
                            changingIDs.push_back(slice[i]);
                            break;
                        }
                    }
                }
                // Those gone since are left out of the objects, which keep the IDs' order.
                const auto objects = moc->existingObjectsWithIDs(changingIDs);
                size_t next = 0;
                for (platform::ManagedObject* object : objects) {
                    while (next < changing.size() && !(changingIDs[next] == object->objectID())) {
                        ++next;
                    }
                    if (next == changing.size()) {
                        break;
                    }
                    const size_t i = changing[next++];
                    auto* item = dynamic_cast<FileItem*>(object);
                    if (!item) {
                        continue;
                    }
                    const char* row = verdicts.data() + i * tested.size();
                    answers.clear();
                    for (size_t t = 0; t < tested.size(); ++t) {
                        answers.emplace_back(tested[t].first, row[t] != 0);
                    }
                    setMemberships(item, answers, filterKeys, members.keys.data() + members.offsets[i],
                                   members.keys.data() + members.offsets[i + 1]);
                }
            }
            dataModel->saveChildContext(child, std::move(completion));
        });
}

}  // namespace quenbrook
