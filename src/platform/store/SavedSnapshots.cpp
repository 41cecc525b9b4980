/*
 * Collects the values of many objects in flat lists and answers look-ups by ID from a hash built
 * on first use. Each entry marks a range of `values`, and the parallel `slots` tells which name
 * each value goes by, either from `names` or from the model's entity. Copies share one Data until
 * a writer needs its own. Once indexed, a Data is left as it is by writable(), which is why
 * value() can read the lists without the lock.
 */
#include "platform/store/SavedSnapshots.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace quenbrook::platform {

struct SavedSnapshots::Data {
    struct Entry {
        ManagedObjectID id;
        int entity = -1;   // values named by position in this entity; -1: by `names`
        size_t begin = 0;  // the object's range in `values` and `slots`
        size_t end = 0;
    };
    std::vector<Entry> entries;
    // Of every entry, one after the other: the value, and its position in the entity (or in `names`).
    std::vector<QVariant> values;
    std::vector<quint32> slots;
    std::vector<QString> names;
    std::shared_ptr<const ManagedObjectModel> model;
    // Built on the first lookup; entries added after it go into a fresh copy.
    std::mutex mutex;
    bool indexed = false;
    QHash<ManagedObjectID, qsizetype> index;
};

// Gives a Data that no other copy sees and that has no index yet. The copy takes everything but
// the mutex and the index, so the next look-up builds a new index that includes the added entries.
SavedSnapshots::Data& SavedSnapshots::writable() {
    if (!d_) {
        d_ = std::make_shared<Data>();
    } else if (d_.use_count() > 1 || d_->indexed) {
        auto copy = std::make_shared<Data>();
        copy->entries = d_->entries;
        copy->values = d_->values;
        copy->slots = d_->slots;
        copy->names = d_->names;
        copy->model = d_->model;
        d_ = std::move(copy);
    }
    return *d_;
}

void SavedSnapshots::reserve(size_t count) {
    writable().entries.reserve(count);
}

void SavedSnapshots::insert(const ManagedObjectID& id, const Values& values) {
    Values copy = values;
    insert(id, std::move(copy));
}

// Each name is kept once and found by a linear search, which suits a small set of distinct names.
// With `names` holding a and b, a value for b gets slot 1, and a new name c is appended and gets
// slot 2.
void SavedSnapshots::insert(const ManagedObjectID& id, Values&& values) {
    Data& d = writable();
    const size_t begin = d.values.size();
    for (auto& [name, value] : values) {
        auto known = std::find(d.names.begin(), d.names.end(), name);
        if (known == d.names.end()) {
            known = d.names.insert(d.names.end(), name);
        }
        d.slots.push_back(static_cast<quint32>(known - d.names.begin()));
        d.values.push_back(std::move(value));
    }
    values.clear();
    d.entries.push_back(Data::Entry{id, -1, begin, d.values.size()});
}

// `objects` and `values` are the numbers still to come, added to what is there; they only reserve
// room.
void SavedSnapshots::useModel(std::shared_ptr<const ManagedObjectModel> model, size_t objects,
                              size_t values) {
    Data& d = writable();
    d.model = std::move(model);
    d.entries.reserve(d.entries.size() + objects);
    d.values.reserve(d.values.size() + values);
    d.slots.reserve(d.slots.size() + values);
}

void SavedSnapshots::beginObject(const ManagedObjectID& id, int entity) {
    Data& d = writable();
    // The range starts empty and addValue() moves its end. With 5 values already held, it is 5 to
    // 5, and two added values make it 5 to 7, the end not included.
    d.entries.push_back(Data::Entry{id, entity, d.values.size(), d.values.size()});
}

void SavedSnapshots::addValue(size_t position, QVariant&& value) {
    // Only between beginObject calls of one save, while this copy is the only one.
    Data& d = *d_;
    d.values.push_back(std::move(value));
    d.slots.push_back(static_cast<quint32>(position));
    d.entries.back().end = d.values.size();
}

qsizetype SavedSnapshots::find(const ManagedObjectID& id) const {
    if (!d_) {
        return -1;
    }
    // Copies on different threads may share this Data, and the first look-up writes to it even
    // though the method is const.
    std::lock_guard lock(d_->mutex);
    if (!d_->indexed) {
        d_->index.reserve(static_cast<qsizetype>(d_->entries.size()));
        for (size_t i = 0; i < d_->entries.size(); ++i) {
            // Inserting an ID again overwrites its position: entries A, B, A give A at 2 and B at
            // 1, so the last one wins.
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
    const EntityDescription* entity =
        entry.entity >= 0 && d_->model ? d_->model->entity(entry.entity) : nullptr;
    // `names` serves the entries without an entity. For the others, positions run through the
    // attributes and then the relationships: with 3 attributes, slot 4 is relationship 1.
    for (size_t v = entry.begin; v < entry.end; ++v) {
        const size_t slot = d_->slots[v];
        if (!entity) {
            map.insert(d_->names[slot], d_->values[v]);
        } else if (slot < entity->attributes().size()) {
            map.insert(entity->attributes()[slot].name, d_->values[v]);
        } else {
            map.insert(entity->relationships()[slot - entity->attributes().size()].name, d_->values[v]);
        }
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
    // Locked only after find() has returned, as find() takes the same mutex and it cannot be
    // locked twice by one thread.
    std::lock_guard lock(d_->mutex);
    return d_->index.size();
}

}  // namespace quenbrook::platform
