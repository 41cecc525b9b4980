#include "platform/store/SavedSnapshots.h"

#include <QHash>

#include <mutex>

namespace quenbrook::platform {

struct SavedSnapshots::Data {
    std::vector<std::pair<ManagedObjectID, Values>> entries;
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
        d_ = std::move(copy);
    }
    return *d_;
}

void SavedSnapshots::reserve(size_t count) {
    writable().entries.reserve(count);
}

void SavedSnapshots::insert(const ManagedObjectID& id, Values values) {
    writable().entries.emplace_back(id, std::move(values));
}

qsizetype SavedSnapshots::find(const ManagedObjectID& id) const {
    if (!d_) {
        return -1;
    }
    std::lock_guard lock(d_->mutex);
    if (!d_->indexed) {
        d_->index.reserve(static_cast<qsizetype>(d_->entries.size()));
        for (size_t i = 0; i < d_->entries.size(); ++i) {
            d_->index.insert(d_->entries[i].first, static_cast<qsizetype>(i));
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
    for (const auto& [name, v] : d_->entries[static_cast<size_t>(i)].second) {
        map.insert(name, v);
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
