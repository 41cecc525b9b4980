#pragma once

// Internal to the store: one object's pending changes at one level of the context tree.

#include "platform/store/LinkSet.h"

#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>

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

struct ChangeRecord {
    bool inserted = false;  // the object was created at this level (or pushed here as new)
    bool deleted = false;
    std::map<int, QVariant> attributes;  // attribute index -> new value
    std::map<int, qint64> toOne;         // relationship index -> destination key, 0 for none
    std::map<int, ToManyDelta> toMany;   // relationship index -> delta

    bool isChange() const {
        if (inserted) {
            return !deleted;
        }
        return deleted || !attributes.empty() || !toOne.empty() || !toMany.empty();
    }
};

}  // namespace quenbrook::platform
