// Saving to a store: the statements of one save in one transaction, then the row cache and the key
// counters brought in step with the file.

#include "platform/foundation/LogCategories.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/SQLiteStatement.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreSchema.h"

#include <QtDebug>

#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

namespace quenbrook::platform {

// Upserts the key counter of the tables that have handed out keys beyond what the file records. It
// opens no transaction and leaves `fileHighWater` alone: `write` and `reserveKeys` wrap it in
// theirs and raise the marks after COMMIT, so a rollback leaves each counter still due.
bool PersistentStore::Impl::writeHighWater(Error* error) {
    SQLiteStatement st(db, QStringLiteral("INSERT INTO primary_keys(entity, max) VALUES(?, ?) "
                                          "ON CONFLICT(entity) DO UPDATE SET max = excluded.max"));
    for (StoreTable& table : tables) {
        // With 40 keys allocated and 32 on file, 40 is written; with 40 and 40 the table costs no
        // statement.
        if (table.allocated <= table.fileHighWater) {
            continue;
        }
        // One statement serves all the tables, and SQLite refuses new bindings on a stepped
        // statement until it is reset.
        st.reset();
        st.bindText(1, table.entity->name());
        st.bindInt64(2, table.allocated);
        const int rc = st.step();
        if (rc != SQLITE_DONE) {
            if (error) {
                *error = StoreSchema::sqliteError(
                    db, rc, QStringLiteral("The key counters could not be written."), StoreErrorSaveFailed);
            }
            return false;
        }
    }
    return true;
}

// Writes changed metadata in a transaction of its own, for when no save carries it along; `write`
// clears the same flag when one does.
bool PersistentStore::writeMetadata(Error* error) {
    Impl& store = *impl_;
    std::lock_guard<std::recursive_mutex> fileLock(store.fileMutex);
    // Comes before the read-only check, so a read-only store with nothing to write reports
    // success.
    if (!store.metadataDirty) {
        return true;
    }
    Error e;
    if (store.options.readOnly) {
        e = storeError(StoreErrorSaveFailed, QStringLiteral("The store is read-only."));
    } else if (StoreSchema::exec(store.db, QStringLiteral("BEGIN IMMEDIATE"), &e) &&
               StoreSchema::writeMetadata(store.db, store.metadata, &e) &&
               StoreSchema::exec(store.db, QStringLiteral("COMMIT"), &e)) {
        store.metadataDirty = false;
        return true;
    } else {
        // Also reached when BEGIN itself failed and there is nothing to roll back, so the outcome
        // is ignored. `metadataDirty` stays set, and the next call or save writes the metadata
        // again.
        StoreSchema::exec(store.db, QStringLiteral("ROLLBACK"), nullptr);
    }
    if (error) {
        *error = e;
    }
    return false;
}

// Makes handed-out keys permanent before their rows are saved: the counters of all tables go to
// the file first, then the given keys lose their temporary mark. If the transaction fails, the
// keys stay temporary.
bool PersistentStore::Impl::reserveKeys(const std::vector<ObjectKey>& keys, Error* error) {
    if (options.readOnly) {
        return true;
    }
    {
        // The counters only change under `fileMutex`: what is written covers every key handed out.
        std::lock_guard<std::recursive_mutex> fileLock(fileMutex);
        Error e;
        if (!StoreSchema::exec(db, QStringLiteral("BEGIN IMMEDIATE"), &e) || !writeHighWater(&e) ||
            !StoreSchema::exec(db, QStringLiteral("COMMIT"), &e)) {
            StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
            if (error) {
                *error = e;
            }
            return false;
        }
        // Raised only once COMMIT has succeeded; raised earlier, a failed transaction would make
        // `writeHighWater` skip counters the file does not have.
        for (StoreTable& table : tables) {
            table.fileHighWater = std::max(table.fileHighWater, table.allocated);
        }
    }
    // Taken after the file lock is let go of, never while holding it (`mutex` comes first).
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // A key with no entry is passed over, so repeated or already permanent keys do no harm. The
    // flag is cleared before the erase, while the map still leads to it.
    for (const ObjectKey& key : keys) {
        auto it = temporary.find(key);
        if (it != temporary.end()) {
            it->second->store(false);
            temporary.erase(it);
        }
    }
    return true;
}
namespace {

// Statements of one save, prepared once per shape.
class StatementCache {
  public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    // Hands out the one statement for this text, ready to bind. Asking for the same text again
    // resets that same statement, so a caller must be done with it first. The reference holds as
    // long as the cache, since a rehash moves only the owning pointers.
    SQLiteStatement& get(const QString& sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            it = cache_.emplace(sql, std::make_unique<SQLiteStatement>(db_, sql)).first;
        }
        it->second->reset();
        return *it->second;
    }

    // The same, for a text that outlives the cache: found by its address, without reading the text.
    SQLiteStatement& getStable(const QString& sql) {
        // A new address gets a null slot here, which the call to `get` fills. `get` touches only
        // `cache_`, so the reference to the slot stays good meanwhile.
        SQLiteStatement*& known = byAddress_[&sql];
        if (!known) {
            known = &get(sql);
        } else {
            known->reset();
        }
        return *known;
    }

  private:
    sqlite3* db_;
    std::unordered_map<QString, std::unique_ptr<SQLiteStatement>> cache_;
    // Borrowed from `cache_`, which owns the statements. Two addresses with equal text lead to the
    // same statement.
    std::unordered_map<const QString*, SQLiteStatement*> byAddress_;
};

// The statements of one save, written inside its transaction: rows, many-to-many links, then
// deletes with every link and reference to the deleted rows.
class SaveWriter {
  public:
    // Keeps references to the store and the changes, and `ordered_` points at the entries of
    // `changes`: the map must outlive the writer and stay unmodified.
    SaveWriter(PersistentStore::Impl& store, const ChangeMap& changes)
        : store_(store),
          m_(*store.model),
          changes_(changes),
          statements_(store.db),
          insertSQLs_(store.tables.size()) {
        // Rows go to the file in key order: each table's B-tree then takes them page by page.
        ordered_.reserve(changes.size());
        for (const auto& entry : changes) {
            ordered_.push_back(&entry);
        }
        // Entity 0 row 9 comes before entity 1 row 2. `insertRows` also relies on this order,
        // because a batch ends where the entity changes.
        std::sort(ordered_.begin(), ordered_.end(), [](const auto* a, const auto* b) {
            return a->first.entity != b->first.entity ? a->first.entity < b->first.entity
                                                      : a->first.pk < b->first.pk;
        });
    }

    // Updates run one by one as they are met, while inserts are only collected and then written in
    // batches at the end. It must run before `writeLinks`, which needs to know which new rows made
    // it into the file.
    bool writeRows() {
        for (const auto* entry : ordered_) {
            const auto& [key, record] = *entry;
            // This comes before the test for an insert, so a record both inserted and deleted
            // never reaches the file.
            if (record.deleted) {
                continue;
            }
            if (record.inserted) {
                // A row the store already has is not inserted again, nor listed in the result.
                if (!store_.exists(key)) {
                    inserts_.push_back(entry);
                }
                continue;
            }
            if (!store_.exists(key)) {
                qCWarning(lcStore, "object store: dropped an update of %s row %lld, which is gone",
                          qPrintable(m_.entity(key.entity)->name()), static_cast<long long>(key.pk));
                continue;
            }
            // A record with only to-many changes sets no column, and an UPDATE with an empty SET
            // list is not valid SQL. The row still counts as updated.
            if ((!record.attributes.empty() || !record.toOne.empty()) && !updateRow(key, record)) {
                return false;
            }
            result_.updated.push_back(key);
            // Grows in step with `updated`: `prepareRows` pairs the two lists by position.
            result_.updatedRecords.push_back(&record);
        }
        return insertRows();
    }

    // Removes links as it goes through the rows and gathers the added ones from all of them, so
    // that `writeAddedLinks` can batch across rows.
    bool writeLinks() {
        for (const auto* entry : ordered_) {
            const auto& [key, record] = *entry;
            if (record.deleted || !present(key)) {
                continue;
            }
            const StoreTable& table = store_.tables[static_cast<size_t>(key.entity)];
            for (const auto& [ri, delta] : record.toMany) {
                if (table.writesJoinTable[static_cast<size_t>(ri)] &&
                    !writeLinkDelta(key, table, ri, delta)) {
                    return false;
                }
            }
        }
        return writeAddedLinks();
    }

    // Runs last, so that a reference or link written earlier in the same save is cleared along
    // with the older ones when its target is deleted.
    bool writeDeletes() {
        for (const auto* entry : ordered_) {
            const auto& [key, record] = *entry;
            if (!record.deleted || !store_.exists(key)) {
                continue;
            }
            if (!deleteRow(key)) {
                return false;
            }
            result_.deleted.push_back(key);
        }
        return true;
    }

    // `write` passes this same object to its own BEGIN, counter, metadata and COMMIT steps, so one
    // place holds the cause whichever step fails.
    Error& error() { return e_; }
    PersistentStore::Impl::SaveResult& result() { return result_; }

  private:
    bool fail(int rc, const QString& what) {
        e_ = StoreSchema::sqliteError(store_.db, rc, what, StoreErrorSaveFailed);
        return false;
    }
    // Only SQLITE_DONE counts as success. A statement that never compiled is reported with the
    // result of its preparation instead of being stepped.
    bool run(SQLiteStatement& st, const QString& what) {
        if (!st.isValid()) {
            return fail(st.prepareResult(), what);
        }
        const int rc = st.step();
        return rc == SQLITE_DONE ? true : fail(rc, what);
    }

    // Whether a row is there after this save (links to rows that are gone are not written).
    bool present(const ObjectKey& k) const {
        // A deletion in this save wins over the row's presence in the store, because
        // `writeDeletes` has yet to run when links are written.
        auto it = changes_.find(k);
        if (it != changes_.end() && it->second.deleted) {
            return false;
        }
        // `insertedNow_` is filled by `insertRows`, so the answer for a new row is right only
        // after `writeRows`.
        return store_.exists(k) || insertedNow_.count(k) > 0;
    }

    // Built once per entity.
    const QString& insertSQL(const EntityDescription& entity) {
        // The vector gets its size in the constructor and never grows, so each text keeps its
        // address; `getStable` and `manyRowsSQL` use that address as a key.
        QString& sql = insertSQLs_[static_cast<size_t>(entity.index())];
        if (sql.isEmpty()) {
            // The order is the key, the attributes, then the to-one relationships, and `bindRow`
            // has to bind in the same order. Attributes a and b with a to-one c give pk, a, b, c
            // and four marks.
            QStringList columns{QStringLiteral("pk")};
            for (const auto& a : entity.attributes()) {
                columns << StoreSchema::quoted(a.name);
            }
            for (const auto& rel : entity.relationships()) {
                if (!rel.toMany) {
                    columns << StoreSchema::quoted(rel.name);
                }
            }
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i) {
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                      .arg(StoreSchema::quoted(entity.name()), columns.join(QLatin1Char(',')),
                           marks.join(QLatin1Char(',')));
        }
        return sql;
    }

    // Updates that set the same columns share their text.
    const QString& updateSQL(const EntityDescription& entity, const ChangeRecord& record) {
        // The shape is the entity, the attributes set, -1, then the to-one relationships set:
        // entity 3 setting attributes 0 and 2 and relationship 1 gives 3, 0, 2, -1, 1. Without the
        // -1, setting only attribute 1 and setting only relationship 1 would share a text.
        updateShape_.clear();
        updateShape_.push_back(entity.index());
        for (const auto& [i, v] : record.attributes) {
            updateShape_.push_back(i);
        }
        updateShape_.push_back(-1);
        for (const auto& [i, v] : record.toOne) {
            updateShape_.push_back(i);
        }
        auto shape = updateSQLs_.find(updateShape_);
        if (shape == updateSQLs_.end()) {
            QStringList sets;
            for (const auto& [i, v] : record.attributes) {
                sets << StoreSchema::quoted(entity.attributes()[static_cast<size_t>(i)].name) +
                            QStringLiteral("=?");
            }
            for (const auto& [i, v] : record.toOne) {
                sets << StoreSchema::quoted(entity.relationships()[static_cast<size_t>(i)].name) +
                            QStringLiteral("=?");
            }
            shape = updateSQLs_
                        .emplace(updateShape_,
                                 QStringLiteral("UPDATE %1 SET %2 WHERE pk=?")
                                     .arg(StoreSchema::quoted(entity.name()), sets.join(QLatin1Char(','))))
                        .first;
        }
        // A map's entries do not move when others are added, so the address of this text can serve
        // `getStable` for the rest of the save.
        return shape->second;
    }

    // The new rows, several to a statement (they come grouped by entity): a statement's own cost is
    // much of a row's.
    bool insertRows() {
        // A limit of -1 changes nothing and just returns the current value.
        const int variables = sqlite3_limit(store_.db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        for (size_t first = 0; first < inserts_.size();) {
            const int entityIndex = inserts_[first]->first.entity;
            const EntityDescription& entity = *m_.entity(entityIndex);
            const size_t columns = columnCount(entity);
            size_t end = first;
            // A batch ends at 32 rows, at the next entity, or when one more row would pass the
            // variable limit. With a limit of 999 and 40 columns it takes 24 rows, 960 variables,
            // since a 25th would need 1000.
            while (end < inserts_.size() && end - first < kRowsPerInsert &&
                   (end - first + 1) * columns <= static_cast<size_t>(variables) &&
                   inserts_[end]->first.entity == entityIndex) {
                ++end;
            }
            // A row too wide for the limit by itself would leave the batch empty and the loop
            // standing still. It goes alone instead, and SQLite's refusal is then reported as the
            // save's error.
            end = std::max(end, first + 1);
            const size_t count = end - first;
            SQLiteStatement& st = statements_.getStable(manyRowsSQL(insertSQL(entity), columns, count));
            for (size_t r = 0; r < count; ++r) {
                // SQLite numbers parameters from 1: with 4 columns, the third row (r = 2) starts
                // at 9.
                bindRow(st, static_cast<int>(r * columns + 1), entity, inserts_[first + r]->first,
                        inserts_[first + r]->second);
            }
            if (!run(st, QStringLiteral("Inserting a row failed."))) {
                return false;
            }
            // Recorded only after the statement succeeded, with keys and records kept at matching
            // positions for `prepareRows`.
            for (size_t r = first; r < end; ++r) {
                result_.inserted.push_back(inserts_[r]->first);
                result_.insertedRecords.push_back(&inserts_[r]->second);
                insertedNow_.insert(inserts_[r]->first);
            }
            first = end;
        }
        return true;
    }

    // Has to agree with the columns `insertSQL` lists: the key, every attribute and every to-one
    // relationship. A different count would shift the bindings of all rows after the first.
    static size_t columnCount(const EntityDescription& entity) {
        size_t columns = 1 + entity.attributes().size();
        for (const auto& rel : entity.relationships()) {
            columns += rel.toMany ? 0 : 1;
        }
        return columns;
    }

    // A one-row INSERT ... VALUES(?, ...) of `columns` values made to take `rows` rows; made once per
    // save for each statement and count.
    const QString& manyRowsSQL(const QString& oneRow, size_t columns, size_t rows) {
        if (rows == 1) {
            return oneRow;
        }
        // Keyed by the address of the one-row text and the row count, so the caller's text must
        // stay in place for the whole save.
        QString& sql = manyRowsSQLs_[{&oneRow, rows}];
        if (sql.isEmpty()) {
            // Works because the one-row text ends with its group of values: for 2 columns and 3
            // rows, ",(?,?)" is appended twice.
            const QString row = QStringLiteral(",(") +
                                QStringLiteral("?,").repeated(static_cast<qsizetype>(columns) - 1) +
                                QStringLiteral("?)");
            sql = oneRow + row.repeated(static_cast<qsizetype>(rows - 1));
        }
        return sql;
    }

    // Gives every column a value, NULL where the record has none. SQLite keeps bindings across a
    // reset, so a skipped column could take a value from an earlier batch.
    void bindRow(SQLiteStatement& st, int index, const EntityDescription& entity, const ObjectKey& key,
                 const ChangeRecord& record) {
        st.bindInt64(index++, key.pk);
        // The record's attributes come in ascending order: one pass beside the columns.
        auto it = record.attributes.begin();
        for (size_t i = 0; i < entity.attributes().size(); ++i) {
            // For three attributes and a record holding 0 and 2, this binds a value, NULL, and a
            // value. Were the record out of order, the iterator would stick and later values would
            // be written as NULL.
            if (it != record.attributes.end() && it->first == static_cast<int>(i)) {
                StoreSchema::bind(st, index++, entity.attributes()[i].type, it->second);
                ++it;
            } else {
                st.bindNull(index++);
            }
        }
        for (size_t i = 0; i < entity.relationships().size(); ++i) {
            if (entity.relationships()[i].toMany) {
                continue;
            }
            auto it = record.toOne.find(static_cast<int>(i));
            // A target of 0 means the relationship points at nothing, and is stored as NULL.
            if (it == record.toOne.end() || it->second == 0) {
                st.bindNull(index++);
            } else {
                st.bindInt64(index++, it->second);
            }
        }
    }

    // Binds in the order in which `updateSQL` placed the marks: attributes, to-one targets, and
    // the row's key last for the WHERE.
    bool updateRow(const ObjectKey& key, const ChangeRecord& record) {
        const EntityDescription& entity = *m_.entity(key.entity);
        SQLiteStatement& st = statements_.getStable(updateSQL(entity, record));
        int index = 1;
        for (const auto& [i, v] : record.attributes) {
            StoreSchema::bind(st, index++, entity.attributes()[static_cast<size_t>(i)].type, v);
        }
        for (const auto& [i, target] : record.toOne) {
            if (target == 0) {
                st.bindNull(index++);
            } else {
                st.bindInt64(index++, target);
            }
        }
        st.bindInt64(index, key.pk);
        return run(st, QStringLiteral("Updating a row failed."));
    }

    // Written from the side that names the join table.
    bool writeLinkDelta(const ObjectKey& key, const StoreTable& table, int relationship,
                        const ToManyDelta& delta) {
        const RelationshipDescription& rel = table.entity->relationships()[static_cast<size_t>(relationship)];
        const QString& linkSQL = table.linkSQL[static_cast<size_t>(relationship)];
        const QString& unlinkSQL = table.unlinkSQL[static_cast<size_t>(relationship)];
        const int destEntity = m_.entity(rel.destinationEntity)->index();
        // Fetched at the first target that is kept, so a delta whose targets are all gone leaves
        // no empty list behind.
        std::vector<std::pair<qint64, qint64>>* added = nullptr;
        for (qint64 target : delta.added) {
            if (!present(ObjectKey{destEntity, target})) {
                continue;
            }
            if (!added) {
                // The text belongs to the store's table, not to this writer, so its address can
                // serve as the key until `writeAddedLinks` runs.
                added = &addedLinks_[&linkSQL];
            }
            added->emplace_back(key.pk, target);
        }
        // A link is never both added and removed by one save, so the removals go first.
        for (qint64 target : delta.removed) {
            SQLiteStatement& st = statements_.getStable(unlinkSQL);
            st.bindInt64(1, key.pk);
            st.bindInt64(2, target);
            if (!run(st, QStringLiteral("Unlinking rows failed."))) {
                return false;
            }
        }
        return true;
    }

    // The links added by the save, many to a statement: a statement's own cost is most of a link's.
    bool writeAddedLinks() {
        for (auto& [linkSQL, links] : addedLinks_) {
            // Sorted by source, then destination, because the links were gathered in the order of
            // their deltas.
            std::sort(links.begin(), links.end());
            for (size_t done = 0; done < links.size();) {
                // 150 links go out as 64, 64 and 22. The shorter last statement has a text of its
                // own, as the row count is part of its key.
                const size_t count = std::min(kLinksPerStatement, links.size() - done);
                SQLiteStatement& st = statements_.getStable(manyRowsSQL(*linkSQL, 2, count));
                for (size_t i = 0; i < count; ++i) {
                    // Each link takes two parameters: the one at i = 3 binds 7 and 8.
                    st.bindInt64(static_cast<int>(2 * i + 1), links[done + i].first);
                    st.bindInt64(static_cast<int>(2 * i + 2), links[done + i].second);
                }
                if (!run(st, QStringLiteral("Linking rows failed."))) {
                    return false;
                }
                done += count;
            }
        }
        return true;
    }

    // The row, its links and the references to it.
    bool deleteRow(const ObjectKey& key) {
        const EntityDescription& entity = *m_.entity(key.entity);
        // Looked up by text, not by address: the string is a temporary, and its address could
        // later belong to a different statement.
        SQLiteStatement& st = statements_.get(
            QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(StoreSchema::quoted(entity.name())));
        st.bindInt64(1, key.pk);
        if (!run(st, QStringLiteral("Deleting a row failed."))) {
            return false;
        }
        for (const auto& rel : entity.relationships()) {
            const RelationshipDescription* inverse = inverseOf(m_, rel);
            if (StoreSchema::isManyToMany(m_, entity.name(), rel)) {
                // The owning side's keys are in the source column and the other side's in the
                // destination column, so the side decides which one is matched.
                const bool owner = StoreSchema::ownsJoinTable(entity.name(), rel);
                SQLiteStatement& del = statements_.get(
                    QStringLiteral("DELETE FROM %1 WHERE %2=?")
                        .arg(StoreSchema::quoted(StoreSchema::joinTableName(entity.name(), rel)),
                             owner ? QStringLiteral("source") : QStringLiteral("destination")));
                del.bindInt64(1, key.pk);
                if (!run(del, QStringLiteral("Unlinking a deleted row failed."))) {
                    return false;
                }
            } else if (inverse && !inverse->toMany) {
                // Here the other entity's rows hold the reference in a column of their own:
                // deleting row 7 sets that column to NULL wherever it is 7. With a to-many inverse
                // outside a join table, the reference sits in the deleted row and goes with it.
                SQLiteStatement& clear = statements_.get(
                    QStringLiteral("UPDATE %1 SET %2=NULL WHERE %2=?")
                        .arg(StoreSchema::quoted(rel.destinationEntity), StoreSchema::quoted(inverse->name)));
                clear.bindInt64(1, key.pk);
                if (!run(clear, QStringLiteral("Clearing references to a deleted row failed."))) {
                    return false;
                }
            }
        }
        return true;
    }

    PersistentStore::Impl& store_;
    const ManagedObjectModel& m_;
    const ChangeMap& changes_;
    std::vector<const ChangeMap::value_type*> ordered_;
    // Records of rows to insert, in key order.
    std::vector<const ChangeMap::value_type*> inserts_;
    static constexpr size_t kRowsPerInsert = 32;
    // Links to add, by the statement that adds one: (source, destination).
    std::map<const QString*, std::vector<std::pair<qint64, qint64>>> addedLinks_;
    std::map<std::pair<const QString*, size_t>, QString> manyRowsSQLs_;
    static constexpr size_t kLinksPerStatement = 64;
    StatementCache statements_;
    PersistentStore::Impl::SaveResult result_;
    Error e_;
    std::unordered_set<ObjectKey, ObjectKeyHash> insertedNow_;
    // Statement texts, built once per entity or per set of changed columns.
    std::vector<QString> insertSQLs_;
    std::map<std::vector<int>, QString> updateSQLs_;
    // Reused by each call of `updateSQL`, which clears it first; the map keeps its own copy.
    std::vector<int> updateShape_;
};

// From this many saved rows on, their cached rows are made beside the save's remaining statements;
// below it a thread's start costs more than it saves.
constexpr size_t kRowsPreparedAside = 2000;

}  // namespace

// Holds the file lock over both the transaction and the cache update, so no other save that takes
// the lock comes between them.
bool PersistentStore::Impl::save(const ChangeMap& changes, SaveResult* result, Error* error) {
    std::lock_guard<std::recursive_mutex> fileLock(fileMutex);
    Written written;
    if (!write(changes, &written, error)) {
        return false;
    }
    afterCommit(changes, written);
    // Moved out last, since `afterCommit` still reads it. Its record pointers lead into `changes`
    // and are good only as long as that map.
    if (result) {
        *result = std::move(written.result);
    }
    return true;
}

// Brings the file up to date in one transaction but leaves the row cache to `afterCommit`. It
// relies on `fileMutex` being held, as `save` does, because it reads and raises the key counters.
bool PersistentStore::Impl::write(const ChangeMap& changes, Written* written, Error* error) {
    if (options.readOnly) {
        if (error) {
            *error = storeError(StoreErrorSaveFailed, QStringLiteral("The store is read-only."));
        }
        return false;
    }
    // Taken before any row is prepared, so that `afterCommit` can tell whether the cache has
    // changed since.
    written->cacheChangesAtWrite = cacheChanges;
    SaveWriter writer(*this, changes);
    Error& e = writer.error();
    auto saveFailed = [&]() {
        if (error) {
            *error =
                storeError(StoreErrorSaveFailed, QStringLiteral("The store could not be saved.")).causedBy(e);
        }
        return false;
    };
    if (!StoreSchema::exec(db, QStringLiteral("BEGIN IMMEDIATE"), &e)) {
        return saveFailed();
    }
    // Must finish before the thread starts: it fills the lists the thread reads. Afterwards
    // `writeLinks` leaves the result alone and `writeDeletes` appends only to `deleted`, which the
    // thread does not touch.
    if (!writer.writeRows()) {
        StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
        return saveFailed();
    }
    // A large save's cached rows are made on a thread of their own while its links are written and
    // the file commits; only the rows' values are read meanwhile, by both threads.
    PreparedRows& prepared = written->prepared;
    std::jthread preparing;  // joined on every way out
    const SaveResult& rows = writer.result();
    // 1500 inserted and 500 updated rows reach the threshold; one fewer and `afterCommit` gets no
    // prepared rows.
    written->preparedAside = rows.inserted.size() + rows.updated.size() >= kRowsPreparedAside;
    if (written->preparedAside) {
        preparing = std::jthread([this, &prepared, &rows] { prepared = prepareRows(rows); });
    }
    // Stops at the first step that fails, which keeps that step's error for `saveFailed`.
    const bool writtenOut = writer.writeLinks() && writer.writeDeletes() && writeHighWater(&e) &&
                            (!metadataDirty || StoreSchema::writeMetadata(db, metadata, &e));
    const bool committed = writtenOut && StoreSchema::exec(db, QStringLiteral("COMMIT"), &e);
    // The thread refers to the writer's result, so it has to end before that result is moved out
    // below.
    if (preparing.joinable()) {
        preparing.join();
    }
    // Covers a failed COMMIT as well, which can leave the transaction open, for instance when the
    // file is busy.
    if (!committed) {
        StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
        return saveFailed();
    }
    // The key counters and the metadata only change under `fileMutex`: what was written is theirs.
    metadataDirty = false;
    for (StoreTable& table : tables) {
        table.fileHighWater = std::max(table.fileHighWater, table.allocated);
    }
    written->result = std::move(writer.result());
    return true;
}

// Builds the rows the cache will take without changing the cache, which lets it run beside the
// commit.
PersistentStore::Impl::PreparedRows PersistentStore::Impl::prepareRows(const SaveResult& result) const {
    PreparedRows prepared;
    prepared.inserted.reserve(result.inserted.size());
    for (const ChangeRecord* record : result.insertedRecords) {
        prepared.inserted.push_back(newRow(*record));
    }
    prepared.updated.reserve(result.updated.size());
    for (size_t n = 0; n < result.updated.size(); ++n) {
        const ObjectKey& key = result.updated[n];
        const StoreRow* row = tables[static_cast<size_t>(key.entity)].rows.find(key.pk);
        // An entry is added even when the row is not cached, as an empty one, so that position n
        // still belongs to the nth updated key.
        prepared.updated.push_back(row ? row->updated(result.updatedRecords[n]->attributes) : std::nullopt);
    }
    return prepared;
}

StoreRow PersistentStore::Impl::newRow(const ChangeRecord& record) {
    // The record's attributes come in ascending order: the row takes them at once. The row is kept
    // as long as the item, so its values take no more room than they fill.
    StoreRow row;
    // Bit i says that attribute i has a value, and the values are packed without gaps: values for
    // attributes 0 and 2 give a mask of 5 and two entries. An invalid value sets no bit and takes
    // no room. Indexes must stay below 64, the width of the mask.
    quint64 present = 0;
    RowValues::Builder values;
    for (const auto& [i, v] : record.attributes) {
        if (v.isValid()) {
            present |= quint64(1) << i;
            values.add(v);
        }
    }
    row.assign(present, values.take());
    return row;
}

// Brings the memory side in step once the file has committed: first the cached rows, then the
// temporary marks of inserted keys.
void PersistentStore::Impl::afterCommit(const ChangeMap& changes, Written& written) {
    PreparedRows* prepared = written.preparedAside ? &written.prepared : nullptr;
    if (prepared && cacheChanges != written.cacheChangesAtWrite) {
        // A value loaded since, or another save's values, in a row the save updates is not in the
        // prepared row: those rows are updated in place instead.
        for (auto& update : prepared->updated) {
            // Only the updated rows are dropped; the prepared inserted rows come wholly from their
            // records and remain usable.
            update.reset();
        }
    }
    applyToCache(changes, written.result, prepared);
    // Lets a write that took its count before this point see that its prepared updates may be
    // stale.
    ++cacheChanges;
    for (const auto& [key, record] : changes) {
        if (!record.inserted) {
            continue;
        }
        // An inserted row's key is now covered by the counter in the file, so it stops being
        // temporary, just as in `reserveKeys`. A key reserved earlier has no entry left and is
        // passed over.
        auto it = temporary.find(key);
        if (it != temporary.end()) {
            it->second->store(false);
            temporary.erase(it);
        }
    }
}

}  // namespace quenbrook::platform
