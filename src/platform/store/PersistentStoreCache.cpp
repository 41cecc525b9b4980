// The row cache after a save: the new rows, the changed values and to-one links, the many-to-many
// links on both sides, and the deleted rows with every link to them.

#include "platform/store/PersistentStoreImpl.h"

namespace quenbrook::platform {

// Brings the cached rows and the to-many indexes up to what a save has just written, in steps
// whose order matters. New rows go in first, since cacheLinks() skips a link whose source or
// target has no row; deletions come last, so that join-table links an earlier step added to a
// deleted row are taken out again. To-one links go through setCachedToOne(), which also updates
// the inverse's to-many set. The caller holds the store's mutex; when prepared is null, the rows
// are worked out here from the change records.
void PersistentStore::Impl::applyToCache(const ChangeMap& changes, const SaveResult& result,
                                         PreparedRows* prepared) {
    cacheInsertedRows(result, prepared);
    cacheUpdatedRows(result, prepared);
    cacheLinks(changes);
    uncacheDeletedRows(result);
}

// Nothing is checked here: the destination entity must be in the model and must have the inverse.
// The pointer goes into tables, so it holds only while that vector is not resized.
std::pair<StoreTable*, size_t> PersistentStore::Impl::inverseIndex(
    const RelationshipDescription& relationship) {
    const EntityDescription* dest = model->entity(relationship.destinationEntity);
    return {&tables[static_cast<size_t>(dest->index())],
            static_cast<size_t>(dest->relationshipIndex(relationship.inverseName))};
}

// A target of 0 means no link. When pk 7 moves from 3 to 5, it leaves the inverse's set of 3 and
// joins that of 5; moved from 3 to 0, it only leaves. An inverse that is itself to-one is not
// touched here.
void PersistentStore::Impl::setCachedToOne(StoreTable& table, StoreRow& row, qint64 pk, size_t relationship,
                                           qint64 target) {
    const qint64 old = row.toOne(relationship);
    if (old == target) {
        return;
    }
    row.setToOne(relationship, target);
    const RelationshipDescription& rel = table.entity->relationships()[relationship];
    const RelationshipDescription* inverse = inverseOf(*model, rel);
    if (inverse && inverse->toMany) {
        auto [destTable, index] = inverseIndex(rel);
        if (old) {
            destTable->toMany[index][old].erase(pk);
        }
        if (target) {
            destTable->toMany[index][target].insert(pk);
        }
    }
}

void PersistentStore::Impl::cacheInsertedRows(const SaveResult& result, PreparedRows* prepared) {
    // Room for the new rows at once, rather than each table growing while they go in.
    std::vector<size_t> newRows(tables.size());
    for (const ObjectKey& key : result.inserted) {
        ++newRows[static_cast<size_t>(key.entity)];
    }
    // Three new rows of entity 0 and one of entity 2 give counts of 3, 0 and 1, so table 1 is left
    // alone.
    for (size_t t = 0; t < tables.size(); ++t) {
        if (newRows[t]) {
            tables[t].rows.reserve(tables[t].rows.size() + newRows[t]);
        }
    }
    for (size_t n = 0; n < result.inserted.size(); ++n) {
        const ObjectKey& key = result.inserted[n];
        const ChangeRecord& record = *result.insertedRecords[n];
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        // The prepared row is moved out, so a PreparedRows can be applied only once.
        StoreRow& stored =
            table.rows.emplace(key.pk, prepared ? std::move(prepared->inserted[n]) : newRow(record));
        // The row must come in with these links unset: setCachedToOne() returns at once on an
        // equal target, and the inverse's set would then miss the new key.
        for (const auto& [i, target] : record.toOne) {
            setCachedToOne(table, stored, key.pk, static_cast<size_t>(i), target);
        }
    }
}

void PersistentStore::Impl::cacheUpdatedRows(const SaveResult& result, PreparedRows* prepared) {
    for (size_t n = 0; n < result.updated.size(); ++n) {
        const ObjectKey& key = result.updated[n];
        const ChangeRecord& record = *result.updatedRecords[n];
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        StoreRow* row = table.rows.find(key.pk);
        if (!row) {
            continue;
        }
        // An empty entry means no update was prepared for this row, so its values are set from the
        // record instead.
        if (prepared && prepared->updated[n]) {
            row->take(std::move(*prepared->updated[n]));
        } else {
            row->update(record.attributes);
        }
        for (const auto& [i, target] : record.toOne) {
            setCachedToOne(table, *row, key.pk, static_cast<size_t>(i), target);
        }
    }
}

// Many-to-many links, both directions of the index.
void PersistentStore::Impl::cacheLinks(const ChangeMap& changes) {
    for (const auto& [key, record] : changes) {
        if (record.deleted) {
            continue;
        }
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        if (!table.rows.contains(key.pk)) {
            continue;
        }
        for (const auto& [ri, delta] : record.toMany) {
            // Only the side that writes the join table is followed, and it sets both directions.
            // To-many relationships with a to-one inverse are skipped too: setCachedToOne() has
            // kept their sets.
            if (!table.writesJoinTable[static_cast<size_t>(ri)]) {
                continue;
            }
            auto [destTable, index] = inverseIndex(table.entity->relationships()[static_cast<size_t>(ri)]);
            for (qint64 target : delta.added) {
                // A target deleted in this same save still has its row at this point, so it is
                // linked here and unlinked by uncacheDeletedRows().
                if (!destTable->rows.contains(target)) {
                    continue;
                }
                table.toMany[static_cast<size_t>(ri)][key.pk].insert(target);
                destTable->toMany[index][target].insert(key.pk);
            }
            for (qint64 target : delta.removed) {
                table.toMany[static_cast<size_t>(ri)][key.pk].erase(target);
                destTable->toMany[index][target].erase(key.pk);
            }
        }
    }
}

// The deleted rows go with their to-one links, and every other row's link to them.
void PersistentStore::Impl::uncacheDeletedRows(const SaveResult& result) {
    for (const ObjectKey& key : result.deleted) {
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        StoreRow* row = table.rows.find(key.pk);
        if (!row) {
            continue;
        }
        for (size_t ri = 0; ri < table.entity->relationships().size(); ++ri) {
            const RelationshipDescription& rel = table.entity->relationships()[ri];
            if (!rel.toMany) {
                // Setting the link to 0 takes this key out of the old target's to-many set.
                setCachedToOne(table, *row, key.pk, ri, 0);
                continue;
            }
            const LinkSet* found = table.toMany[ri].find(key.pk);
            if (!found) {
                continue;
            }
            // A copy: the inverse's index may be this one (a relationship that is its own inverse),
            // and adding to it moves its sets.
            const LinkSet members = *found;
            const RelationshipDescription* inverse = inverseOf(*model, rel);
            auto [destTable, index] = inverseIndex(rel);
            for (qint64 member : members) {
                if (inverse && inverse->toMany) {
                    destTable->toMany[index][member].erase(key.pk);
                } else {
                    StoreRow* memberRow = destTable->rows.find(member);
                    // The member's link is cleared only if it still names the deleted row; one
                    // that points elsewhere stays.
                    if (memberRow && memberRow->toOne(index) == key.pk) {
                        memberRow->setToOne(index, 0);
                    }
                }
            }
            table.toMany[ri].erase(key.pk);
        }
        // Comes last, as the to-one links above are read through the row pointer.
        table.rows.erase(key.pk);
    }
}

}  // namespace quenbrook::platform
