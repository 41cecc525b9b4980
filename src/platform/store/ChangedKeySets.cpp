/*
 * Collects the names of the attributes and relationships a change record touches, and caches the
 * sets by a signature of indexes, so records with the same changed keys share one set.
 */
#include "platform/store/ChangedKeySets.h"

#include "platform/store/EntityDescription.h"

namespace quenbrook::platform {

QSet<QString> keysOf(const EntityDescription& entity, const ChangeRecord& record) {
    QSet<QString> keys;
    for (const auto& [i, v] : record.attributes) {
        keys.insert(entity.attributes()[static_cast<size_t>(i)].name);
    }
    for (const auto& [i, v] : record.toOne) {
        keys.insert(entity.relationships()[static_cast<size_t>(i)].name);
    }
    for (const auto& [i, v] : record.toMany) {
        keys.insert(entity.relationships()[static_cast<size_t>(i)].name);
    }
    return keys;
}

QSet<QString> ChangedKeySets::keysOf(const EntityDescription& entity, const ChangeRecord& record) {
    // Entity 3 with attributes 0 and 2 and to-one relationship 1 gives 3, 0, 2, -1, 1, -1. The -1
    // marks keep the three groups apart, and index order makes equal key sets give equal
    // signatures.
    signature_.clear();
    signature_.push_back(entity.index());
    for (const auto& [i, v] : record.attributes) {
        signature_.push_back(i);
    }
    signature_.push_back(-1);
    for (const auto& [i, v] : record.toOne) {
        signature_.push_back(i);
    }
    signature_.push_back(-1);
    for (const auto& [i, v] : record.toMany) {
        signature_.push_back(i);
    }
    auto it = sets_.find(signature_);
    if (it == sets_.end()) {
        // Qualified because the member function of the same name hides the free one.
        it = sets_.emplace(signature_, quenbrook::platform::keysOf(entity, record)).first;
    }
    return it->second;
}

}  // namespace quenbrook::platform
