/*
 * Answers questions about single rows from tables held in memory, one per entity and indexed by
 * the key's entity number, and goes to SQLite only for an attribute that was left unloaded. It
 * also hands out new keys and turns keys into object IDs and back. Reads of cached rows take no
 * lock here; `fileMutex` is taken around use of the database and key allocation. Where both locks
 * are needed, `mutex` comes before `fileMutex`, and new code has to keep that order.
 */
#include "platform/store/PersistentStore.h"

#include "platform/foundation/LogCategories.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/SQLiteStatement.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreSchema.h"

#include <QtDebug>

#include <sqlite3.h>

// The store's reads of its row cache and its public face. Opening, loading, saving and the cache
// after a save each have a file of their own (PersistentStoreOpen.cpp, PersistentStoreLoad.cpp,
// PersistentStoreSave.cpp, PersistentStoreCache.cpp); the rows are in StoreRow.cpp.

namespace quenbrook::platform {

// ---------------------------------------------------------------------------------------------
// Reading

bool PersistentStore::Impl::exists(const ObjectKey& key) const {
    // Any entity number may be asked about here; the other reads index `tables` directly and need
    // a valid one.
    if (key.entity < 0 || static_cast<size_t>(key.entity) >= tables.size()) {
        return false;
    }
    return tables[static_cast<size_t>(key.entity)].rows.contains(key.pk);
}

// An unloaded attribute is read from the file on the first ask and kept in the row, so later asks
// stay in memory. A missing row gives an invalid QVariant.
QVariant PersistentStore::Impl::value(const ObjectKey& key, int attribute) {
    StoreTable& table = tables[static_cast<size_t>(key.entity)];
    StoreRow* found = table.rows.find(key.pk);
    if (!found) {
        return QVariant();
    }
    StoreRow& row = *found;
    const auto i = static_cast<size_t>(attribute);
    if (row.isUnloaded(i)) {
        std::lock_guard<std::recursive_mutex> fileLock(fileMutex);
        ++cacheChanges;
        const AttributeDescription& a = table.entity->attributes()[i];
        // SQL parameters can stand for values but not for names, so the column and table are
        // quoted into the text and only the key is bound.
        SQLiteStatement st(db,
                           QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                               .arg(StoreSchema::quoted(a.name), StoreSchema::quoted(table.entity->name())));
        st.bindInt64(1, key.pk);
        if (st.step() == SQLITE_ROW) {
            row.setAttribute(i, StoreSchema::read(st, 0, a.type));
            // Cleared only once the value is in place. After a failed read the mark stays, and the
            // next ask tries the file again.
            row.setUnloaded(i, false);
        } else {
            qCWarning(lcStore, "object store: could not load %s.%s of row %lld",
                      qPrintable(table.entity->name()), qPrintable(a.name), static_cast<long long>(key.pk));
            return QVariant();
        }
    }
    return row.attribute(i);
}

// A missing row counts as loaded, since value() answers for it without touching the file.
bool PersistentStore::Impl::isLoaded(const ObjectKey& key, int attribute) const {
    const StoreTable& table = tables[static_cast<size_t>(key.entity)];
    const StoreRow* row = table.rows.find(key.pk);
    return !row || !row->isUnloaded(static_cast<size_t>(attribute));
}

// 0 stands for no target, and is also the answer for a missing row.
qint64 PersistentStore::Impl::toOne(const ObjectKey& key, int relationship) const {
    const StoreTable& table = tables[static_cast<size_t>(key.entity)];
    const StoreRow* row = table.rows.find(key.pk);
    return row ? row->toOne(static_cast<size_t>(relationship)) : 0;
}

// The links are kept apart from the rows, in one table per to-many relationship, keyed by the
// owner's primary key.
const LinkSet* PersistentStore::Impl::toMany(const ObjectKey& key, int relationship) const {
    return tables[static_cast<size_t>(key.entity)].toMany[static_cast<size_t>(relationship)].find(key.pk);
}

// Adds to what `out` already holds, in the order of the row table.
void PersistentStore::Impl::appendKeys(int entity, std::vector<qint64>& out) const {
    const RowTable& rows = tables[static_cast<size_t>(entity)].rows;
    out.reserve(out.size() + rows.size());
    for (size_t place = 0; place < rows.size(); ++place) {
        out.push_back(rows.keyAt(place));
    }
}

// Reserves a number without making a row: if `allocated` is 41, this key gets 42 and the next one
// 43. The key starts out temporary, with a flag that its IDs will share.
ObjectKey PersistentStore::Impl::allocate(int entity) {
    std::lock_guard<std::recursive_mutex> fileLock(fileMutex);
    StoreTable& table = tables[static_cast<size_t>(entity)];
    const ObjectKey key{entity, ++table.allocated};
    temporary.emplace(key, std::make_shared<std::atomic<bool>>(true));
    return key;
}

std::shared_ptr<std::atomic<bool>> PersistentStore::Impl::temporaryFlag(const ObjectKey& key) const {
    auto it = temporary.find(key);
    return it == temporary.end() ? nullptr : it->second;
}

// A key that still has a flag gets an ID tied to it, so that a change of the flag shows in every
// copy. Such an ID is not kept with the row, which holds only the permanent one.
ManagedObjectID PersistentStore::Impl::makeID(const ObjectKey& key) const {
    const StoreTable& table = tables[static_cast<size_t>(key.entity)];
    std::shared_ptr<std::atomic<bool>> flag = temporaryFlag(key);
    if (flag) {
        return ManagedObjectID(uuid, table.entity->name(), key.pk, std::move(flag));
    }
    // A saved row's ID is the same for every context (and every ask): made once and kept with the row.
    const StoreRow* row = table.rows.find(key.pk);
    // Without a row there is nowhere to keep the ID, so each ask builds a new one that compares
    // equal.
    if (!row) {
        return ManagedObjectID(uuid, table.entity->name(), key.pk, nullptr);
    }
    if (row->sharedID().isNull()) {
        row->setSharedID(ManagedObjectID(uuid, table.entity->name(), key.pk, nullptr));
    }
    return row->sharedID();
}

// Checks only that the ID belongs to this store and names an entity of the model; whether the row
// is there is for exists() to tell.
std::optional<ObjectKey> PersistentStore::Impl::keyForID(const ManagedObjectID& id) const {
    if (id.isNull() || id.storeUUID() != uuid || id.primaryKey() <= 0) {
        return std::nullopt;
    }
    const EntityDescription* e = model->entity(id.entityName());
    if (!e) {
        return std::nullopt;
    }
    return ObjectKey{e->index(), id.primaryKey()};
}

// ---------------------------------------------------------------------------------------------
// Public face

PersistentStore::PersistentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because deleting the Impl needs its full definition.
PersistentStore::~PersistentStore() = default;

const QString& PersistentStore::path() const {
    return impl_->path;
}
bool PersistentStore::isInMemory() const {
    return impl_->path.isEmpty();
}
const QString& PersistentStore::uuid() const {
    return impl_->uuid;
}
int PersistentStore::schemaVersion() const {
    return impl_->version;
}

// The copy is made under the lock, so a later setMetadata() does not alter it.
QVariantMap PersistentStore::metadata() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->metadata;
}

// Frees memory SQLite holds for this connection, such as its page cache; the rows cached by the
// store stay.
void PersistentStore::releaseCachedPages() {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    std::lock_guard<std::recursive_mutex> fileLock(impl_->fileMutex);
    if (impl_->db) {
        sqlite3_db_release_memory(impl_->db);
    }
}

// Replaces the whole map, so keys left out are dropped. All values are checked first, and one that
// cannot be stored leaves the old map as it was.
bool PersistentStore::setMetadata(const QVariantMap& metadata) {
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (!StoreFile::isStorableMetadataValue(it.value())) {
            qCWarning(lcStore, "object store: metadata key %s has a value that cannot be stored",
                      qPrintable(it.key()));
            return false;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    std::lock_guard<std::recursive_mutex> fileLock(impl_->fileMutex);
    QVariantMap copy = metadata;
    // These two entries always come from the store: a map that brings SchemaVersion 7 to a store
    // of version 2 ends up with 2.
    copy.insert(QString(StoreFile::kStoreUUIDKey), impl_->uuid);
    copy.insert(QString(StoreFile::kSchemaVersionKey), static_cast<qlonglong>(impl_->version));
    impl_->metadata = copy;
    // Nothing is written to the file here; the new map is only marked as changed.
    impl_->metadataDirty = true;
    return true;
}
}  // namespace quenbrook::platform
