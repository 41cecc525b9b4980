#pragma once

// Internal to the store: relationship edits on the pending changes of one context.

#include "platform/store/ChangeRecord.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/RelationshipDescription.h"

namespace quenbrook::platform {

class ContextChain;
struct PendingChanges;

// Relationship edits on the changes of one context, keeping both sides in step.
class GraphEditor {
  public:
    GraphEditor(const ContextChain& view, ChangeMap& changes, PendingChanges& pending);

    int inverseIndex(const ObjectKey& key, int relationship) const {
        const RelationshipDescription& r = relationshipOf(key, relationship);
        return model_.entity(r.destinationEntity)->relationshipIndex(r.inverseName);
    }
    const RelationshipDescription& relationshipOf(const ObjectKey& key, int relationship) const {
        return model_.entity(key.entity)->relationships()[static_cast<size_t>(relationship)];
    }
    int destinationEntity(const ObjectKey& key, int relationship) const {
        return model_.entity(relationshipOf(key, relationship).destinationEntity)->index();
    }

    void setSide(const ObjectKey& a, int relationship, qint64 b, bool add);

    void unlink(const ObjectKey& x, int relationship, qint64 y);

    void link(const ObjectKey& x, int relationship, qint64 y);

    // Deletes the object, nullifying or cascading through its relationships.
    void remove(const ObjectKey& start);

  private:
    const ContextChain& view_;
    const ManagedObjectModel& model_;
    ChangeMap& changes_;
    PendingChanges& pending_;
};

}  // namespace quenbrook::platform
