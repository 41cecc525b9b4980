#pragma once

// Internal to the store: one object's pending changes at one level of the context tree.

#include "platform/store/LinkSet.h"

#include <QVariant>

#include <algorithm>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quenbrook::platform {

// An object within one store: entity index in the model + primary key.
struct ObjectKey {
    int entity = -1;
    qint64 pk = 0;
    bool operator==(const ObjectKey& o) const { return entity == o.entity && pk == o.pk; }
    bool operator!=(const ObjectKey& o) const { return !(*this == o); }
    bool operator<(const ObjectKey& o) const { return entity != o.entity ? entity < o.entity : pk < o.pk; }
    bool isNull() const { return pk == 0; }
};

struct ObjectKeyHash {
    size_t operator()(const ObjectKey& k) const noexcept {
        return std::hash<qint64>()(k.pk) ^ (static_cast<size_t>(k.entity) * 0x9E3779B97F4A7C15ull);
    }
};

// QHash takes the low bits of a hash as they are, and keys come in runs of consecutive row numbers:
// mixed, so a run does not fill one long stretch of buckets, where every removal shifts the rest of
// the stretch back.
inline size_t qHash(const ObjectKey& k, size_t seed = 0) noexcept {
    const quint64 mixed = (ObjectKeyHash()(k) ^ seed) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed ^ (mixed >> 32));
}

// Adds and removes of a to-many relationship relative to the level above (destination keys).
// A key is in at most one of the two sets.
struct ToManyDelta {
    LinkSet added;
    LinkSet removed;

    void add(qint64 pk) {
        removed.erase(pk);
        added.insert(pk);
    }
    void remove(qint64 pk) {
        added.erase(pk);
        removed.insert(pk);
    }
};

// Values by attribute or relationship index, in index order. An object changes a handful of
// keys: one sorted array holds them without a node (and an allocation) per key.
template <typename Value>
class IndexMap {
  public:
    using value_type = std::pair<int, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }

    iterator find(int index) {
        auto it = lowerBound(index);
        return it != items_.end() && it->first == index ? it : items_.end();
    }
    const_iterator find(int index) const {
        auto it = std::lower_bound(items_.begin(), items_.end(), index,
                                   [](const value_type& item, int i) { return item.first < i; });
        return it != items_.end() && it->first == index ? it : items_.end();
    }
    size_t count(int index) const { return find(index) != items_.end() ? 1 : 0; }
    // Room for `count` keys without moving the values.
    void reserve(size_t count) { items_.reserve(count); }
    // The value at the index, made when missing. Valid until the next key is added.
    Value& operator[](int index) {
        if (items_.empty() || items_.back().first < index) {
            // Past the last key, as keys set in order come.
            if (items_.capacity() == 0) {
                items_.reserve(kFirstCapacity);
            }
            return items_.emplace_back(index, Value()).second;
        }
        auto it = lowerBound(index);
        if (it == items_.end() || it->first != index) {
            if (items_.capacity() == 0) {
                items_.reserve(kFirstCapacity);
                it = items_.begin();
            }
            it = items_.emplace(it, index, Value());
        }
        return it->second;
    }

    // operator[](index) = value, the value moved in.
    void set(int index, Value&& value) {
        if (items_.empty() || items_.back().first < index) {
            if (items_.capacity() == 0) {
                items_.reserve(kFirstCapacity);
            }
            items_.emplace_back(index, std::move(value));
            return;
        }
        auto it = lowerBound(index);
        if (it != items_.end() && it->first == index) {
            it->second = std::move(value);
        } else {
            items_.emplace(it, index, std::move(value));
        }
    }

  private:
    // Room made at the first key: a few small values, or one large one (an object mostly changes
    // one to-many relationship at a time).
    static constexpr size_t kFirstCapacity = sizeof(Value) > sizeof(QVariant) ? 1 : 4;

    iterator lowerBound(int index) {
        return std::lower_bound(items_.begin(), items_.end(), index,
                                [](const value_type& item, int i) { return item.first < i; });
    }
    std::vector<value_type> items_;
};

struct ChangeRecord {
    bool inserted = false;  // the object was created at this level (or pushed here as new)
    bool deleted = false;
    IndexMap<QVariant> attributes;  // attribute index -> new value
    IndexMap<qint64> toOne;         // relationship index -> destination key, 0 for none
    IndexMap<ToManyDelta> toMany;   // relationship index -> delta

    bool isChange() const {
        if (inserted) {
            return !deleted;
        }
        return deleted || !attributes.empty() || !toOne.empty() || !toMany.empty();
    }
};

// What one level's record says of an attribute or to-one entry to a reader looking down the
// levels, nearest first: a deleted object has no entries, an entry held here is the value, and an
// object inserted here has nothing below it. nullopt when the record does not decide (look further
// down); otherwise the entry, null when it is unset.
template <typename Value>
std::optional<const Value*> decidedEntry(const ChangeRecord& record, IndexMap<Value> ChangeRecord::*entries,
                                         int index) {
    if (record.deleted) {
        return static_cast<const Value*>(nullptr);
    }
    const IndexMap<Value>& held = record.*entries;
    if (auto it = held.find(index); it != held.end()) {
        return &it->second;
    }
    if (record.inserted) {
        return static_cast<const Value*>(nullptr);
    }
    return std::nullopt;
}

}  // namespace quenbrook::platform
