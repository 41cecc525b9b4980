#include "platform/store/SavedSnapshots.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace quenbrook::platform {

struct SavedSnapshots::Data {
    struct Entry {
        ManagedObjectID id;
        size_t begin = 0;  // the object's range in `values`
        size_t end = 0;
    };
    std::vector<Entry> entries;
    Values values;  // of every entry, one after the other
    // Built on the first lookup; entries added after it go into a fresh copy.
    std::mutex mutex;
    bool indexed = false;
    QHash<ManagedObjectID, qsizetype> index;
};

SavedSnapshots::Data& SavedSnapshots::writable() {
    if (!d_) {
        d_ = std::make_shared<Data>();
    } else if (d_.use_count() > 1 || d_->indexed) {
        auto copy = std::make_shared<Data>();
        copy->entries = d_->entries;
        copy->values = d_->values;
        d_ = std::move(copy);
    }
    return *d_;
}

void SavedSnapshots::reserve(size_t count) {
    writable().entries.reserve(count);
}

void SavedSnapshots::insert(const ManagedObjectID& id, const Values& values) {
    Data& d = writable();
    const size_t begin = d.values.size();
    d.values.insert(d.values.end(), values.begin(), values.end());
    d.entries.push_back(Data::Entry{id, begin, d.values.size()});
}

void SavedSnapshots::insert(const ManagedObjectID& id, Values&& values) {
    Data& d = writable();
    if (d.values.capacity() == 0) {
        // Objects of one save mostly hold as many values as the first: one allocation for all.
        d.values.reserve(std::max<size_t>(d.entries.capacity(), 1) * values.size());
    }
    const size_t begin = d.values.size();
    d.values.insert(d.values.end(), std::make_move_iterator(values.begin()),
                    std::make_move_iterator(values.end()));
    values.clear();
    d.entries.push_back(Data::Entry{id, begin, d.values.size()});
}

qsizetype SavedSnapshots::find(const ManagedObjectID& id) const {
    if (!d_) {
        return -1;
    }
    std::lock_guard lock(d_->mutex);
    if (!d_->indexed) {
        d_->index.reserve(static_cast<qsizetype>(d_->entries.size()));
        for (size_t i = 0; i < d_->entries.size(); ++i) {
            d_->index.insert(d_->entries[i].id, static_cast<qsizetype>(i));
        }
        d_->indexed = true;
    }
    return d_->index.value(id, -1);
}

QVariantMap SavedSnapshots::value(const ManagedObjectID& id) const {
    const qsizetype i = find(id);
    if (i < 0) {
        return {};
    }
    QVariantMap map;
    const Data::Entry& entry = d_->entries[static_cast<size_t>(i)];
    for (size_t v = entry.begin; v < entry.end; ++v) {
        map.insert(d_->values[v].first, d_->values[v].second);
    }
    return map;
}

bool SavedSnapshots::contains(const ManagedObjectID& id) const {
    return find(id) >= 0;
}

qsizetype SavedSnapshots::size() const {
    if (!d_) {
        return 0;
    }
    find(ManagedObjectID());  // builds the index: a later entry for an ID replaces the earlier
    std::lock_guard lock(d_->mutex);
    return d_->index.size();
}

}  // namespace quenbrook::platform
