/*
 * Edits relationships as pairs of halves, one on each object, in the change records of one
 * context. link first detaches what the new pair displaces and then writes both halves, unlink
 * clears both, and remove takes an object out of its relationships before marking it deleted. They
 * all write a half through setSide, which also notes the changed key for the next announcement,
 * while current links are read through view_.
 */
#include "platform/store/GraphEditor.h"

#include "platform/store/ContextChain.h"
#include "platform/store/ContextState.h"

#include <vector>

namespace quenbrook::platform {

GraphEditor::GraphEditor(const ContextChain& view, ChangeMap& changes, PendingChanges& pending)
    : view_(view), model_(view.model()), changes_(changes), pending_(pending) {}

void GraphEditor::setSide(const ObjectKey& a, int relationship, qint64 b, bool add) {
    const RelationshipDescription& r = relationshipOf(a, relationship);
    ChangeRecord& record = changes_[a];
    if (!r.toMany) {
        if (add) {
            record.toOne[relationship] = b;
        } else if (view_.toOne(a, relationship) == b) {
            // Zero means no target. A to-one that points at another object by now keeps it, so
            // clearing an old pair cannot wipe a newer link.
            record.toOne[relationship] = 0;
        }
    } else if (add) {
        record.toMany[relationship].add(b);
    } else {
        record.toMany[relationship].remove(b);
    }
    // An object inserted since the last announcement is announced as inserted, without keys.
    if (!pending_.inserted.contains(a)) {
        pending_.updated[a].insertRelationship(relationship, r.name);
    }
}

void GraphEditor::unlink(const ObjectKey& x, int relationship, qint64 y) {
    const ObjectKey yKey{destinationEntity(x, relationship), y};
    setSide(x, relationship, y, false);
    setSide(yKey, inverseIndex(x, relationship), x.pk, false);
}

void GraphEditor::link(const ObjectKey& x, int relationship, qint64 y) {
    const RelationshipDescription& r = relationshipOf(x, relationship);
    const ObjectKey yKey{destinationEntity(x, relationship), y};
    const int inverse = inverseIndex(x, relationship);
    const RelationshipDescription& inv = relationshipOf(yKey, inverse);
    if (!r.toMany) {
        const qint64 old = view_.toOne(x, relationship);
        if (old == y) {
            return;
        }
        if (old) {
            unlink(x, relationship, old);
        }
    } else if (view_.toManyContains(x, relationship, y)) {
        return;
    }
    // A to-one inverse has room for one source, so y leaves its old one first. With x 5, y 9 and 9
    // pointing at 3, the pair 3-9 is unlinked before 5-9 is written.
    if (!inv.toMany) {
        const qint64 oldInverse = view_.toOne(yKey, inverse);
        if (oldInverse && oldInverse != x.pk) {
            unlink(yKey, inverse, oldInverse);
        }
    }
    setSide(x, relationship, y, true);
    setSide(yKey, inverse, x.pk, true);
}

void GraphEditor::remove(const ObjectKey& start) {
    std::vector<ObjectKey> work{start};
    while (!work.empty()) {
        const ObjectKey key = work.back();
        work.pop_back();
        // Cascades may queue an object twice or run in a circle; the second visit finds it deleted
        // and stops there.
        if (!view_.exists(key)) {
            continue;
        }
        const EntityDescription* entity = model_.entity(key.entity);
        for (size_t i = 0; i < entity->relationships().size(); ++i) {
            const RelationshipDescription& r = entity->relationships()[i];
            const int ri = static_cast<int>(i);
            // Collected before the loop, since unlink changes the relationship being walked.
            std::vector<qint64> members;
            if (r.toMany) {
                members = view_.toManyMembers(key, ri);
            } else if (const qint64 target = view_.toOne(key, ri)) {
                members.push_back(target);
            }
            for (qint64 m : members) {
                unlink(key, ri, m);
                if (r.deleteRule == DeleteRule::Cascade) {
                    work.push_back(ObjectKey{destinationEntity(key, ri), m});
                }
            }
        }
        changes_[key].deleted = true;
        pending_.deleted.insert(key);
    }
}

}  // namespace quenbrook::platform
