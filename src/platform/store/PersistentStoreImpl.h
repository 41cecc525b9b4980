#pragma once

// Internal to the store: the open file and its in-memory row cache.

#include "platform/store/ChangeRecord.h"
#include "platform/store/LinkIndex.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/RowTable.h"
#include "platform/store/RowValues.h"
#include "platform/store/StoreError.h"

#include <QVariantMap>
#include <QtAlgorithms>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace quenbrook::platform {

struct JoinRead;
struct PartedRead;
struct SideReaders;

using ChangeMap = std::unordered_map<ObjectKey, ChangeRecord, ObjectKeyHash>;

inline Error storeError(long code, const QString& message) {
    return Error(QString(kStoreErrorDomain), code, message);
}

inline const RelationshipDescription* inverseOf(const ManagedObjectModel& model,
                                                const RelationshipDescription& r) {
    const EntityDescription* dest = model.entity(r.destinationEntity);
    return dest ? dest->relationship(r.inverseName) : nullptr;
}

struct StoreTable {
    const EntityDescription* entity = nullptr;
    RowTable rows;
    // The texts the rows read from the file share (a folder, a kind), kept while the table is.
    std::vector<std::unique_ptr<SharedRowValue>> sharedValues;
    // Per relationship index, for to-many relationships: source key -> destination keys.
    std::vector<LinkIndex> toMany;
    // Per relationship: whether this side writes the many-to-many join table, and the statements
    // that add and remove one link there (worked out once at open, not per saved object).
    std::vector<char> writesJoinTable;
    std::vector<QString> linkSQL;
    std::vector<QString> unlinkSQL;
    qint64 fileHighWater = 0;  // as written in primary_keys
    qint64 allocated = 0;      // the last key handed out
};

struct PersistentStore::Impl {
    struct SaveResult {
        std::vector<ObjectKey> inserted;
        std::vector<ObjectKey> updated;
        std::vector<ObjectKey> deleted;
        // The saved records of the inserted and updated rows, at the places of their keys above; valid
        // as long as the change map that was saved.
        std::vector<const ChangeRecord*> insertedRecords;
        std::vector<const ChangeRecord*> updatedRecords;
    };

    // The cached rows a save makes, worked out while its statements run: the new rows, and the
    // updated rows whose attributes come or go, at the places of the save's keys.
    struct PreparedRows {
        std::vector<StoreRow> inserted;
        std::vector<std::optional<StoreRow::Update>> updated;
    };
    // A save's file part done: what afterCommit() takes.
    struct Written {
        SaveResult result;
        PreparedRows prepared;
        bool preparedAside = false;
        // cacheChanges when the file part began: the rows prepared aside were worked out from the rows
        // as they were then.
        quint64 cacheChangesAtWrite = 0;
    };

    static std::unique_ptr<Impl> open(std::shared_ptr<const ManagedObjectModel> model, const QString& path,
                                      const Options& options, Error* error);
    ~Impl();

    // The key the ID names in this store, or nothing. Any thread, no lock: it reads only what is set
    // at open (the UUID and the model).
    std::optional<ObjectKey> keyForID(const ManagedObjectID& id) const;

    // All below: call with `mutex` held.
    bool exists(const ObjectKey& key) const;
    QVariant value(const ObjectKey& key, int attribute);
    bool isLoaded(const ObjectKey& key, int attribute) const;
    // The cached row, or null; its unloaded attributes are not read here.
    const StoreRow* row(const ObjectKey& key) const {
        return tables[static_cast<size_t>(key.entity)].rows.find(key.pk);
    }
    qint64 toOne(const ObjectKey& key, int relationship) const;
    const LinkSet* toMany(const ObjectKey& key, int relationship) const;
    void appendKeys(int entity, std::vector<qint64>& out) const;
    ObjectKey allocate(int entity);
    std::shared_ptr<std::atomic<bool>> temporaryFlag(const ObjectKey& key) const;
    ManagedObjectID makeID(const ObjectKey& key) const;
    // Writes the key high-water marks now, so handed-out keys stay reserved across a restart, and the
    // keys' IDs stop being temporary. Takes the locks itself, `fileMutex` alone for the file: called
    // without `mutex`, readers of the cache (the window's paints) do not wait for the file, nor for a
    // save that is writing it.
    bool reserveKeys(const std::vector<ObjectKey>& keys, Error* error);
    // One transaction: rows, links, key high-water marks and (when changed) metadata.
    bool save(const ChangeMap& changes, SaveResult* result, Error* error);
    // The same in two steps: the file written (with `fileMutex` held, `mutex` held or not; `changes`
    // must not change meanwhile), then, with `mutex` held, the cache made to follow it.
    bool write(const ChangeMap& changes, Written* written, Error* error);
    // After the commit: the cache and the temporary IDs follow the file.
    void afterCommit(const ChangeMap& changes, Written& written);

    std::shared_ptr<const ManagedObjectModel> model;
    QString path;  // empty in memory
    QString uuid;
    int version = 0;
    Options options;
    sqlite3* db = nullptr;
    mutable std::recursive_mutex mutex;
    // Taken after `mutex` by whatever uses `db` or changes the cached rows' values, the key counters
    // or the metadata. A save holds it alone while it writes the file, so that readers of the cache
    // (the window's paints) need not wait for the file.
    mutable std::recursive_mutex fileMutex;
    // Changes to cached rows' values other than the current save's own: values read from the file
    // into them, and other saves' cache updates (the roots of one store write in turn, but each brings
    // the cache up to the file after its write).
    quint64 cacheChanges = 0;
    std::vector<StoreTable> tables;
    QVariantMap metadata;
    bool metadataDirty = false;
    std::unordered_map<ObjectKey, std::shared_ptr<std::atomic<bool>>, ObjectKeyHash> temporary;

  private:
    // Read beside the store's connection while the store opens; joined when it closes.
    std::shared_ptr<SideReaders> sideReaders;
    // Opening (PersistentStoreOpen.cpp): the connection, a new file's schema, and the metadata, the
    // schema upgraded when the file is older than the model.
    bool openFile(Error* error);
    bool createIfEmpty(Error* error);
    bool readMetadata(Error* error);
    bool migrate(QVariantMap* metadata, int fileVersion, Error* error);
    bool adoptMetadata(QVariantMap metadata, Error* error);
    bool setJournalMode(Error* error);

    // Loading (PersistentStoreLoad.cpp): every row and link into the cache.
    // The threads that read parts of the file beside the store's connection, started before that
    // connection opens, so theirs are open and know the schema by the time the rows are read.
    void startSideReaders();
    // Lets the side readers read the file, once this connection has it open and up to date.
    void storeOpened();
    bool load(Error* error);
    void prepareTables();
    // A table read in parts may be left under way in `later`, for finishRows() after other work.
    bool loadRows(const EntityDescription& entity, SideReaders* side, std::unique_ptr<PartedRead>* later,
                  Error* error);
    bool finishRows(PartedRead& read, Error* error);
    std::vector<JoinRead> joinReads() const;
    bool loadLinks(std::vector<JoinRead>& joins, Error* error);
    void loadHighWater();

    bool writeHighWater(Error* error);
    PreparedRows prepareRows(const SaveResult& result) const;
    static StoreRow newRow(const ChangeRecord& record);
    // The cache after a save (PersistentStoreCache.cpp), step by step.
    void applyToCache(const ChangeMap& changes, const SaveResult& result, PreparedRows* prepared);
    void cacheInsertedRows(const SaveResult& result, PreparedRows* prepared);
    void cacheUpdatedRows(const SaveResult& result, PreparedRows* prepared);
    void cacheLinks(const ChangeMap& changes);
    void uncacheDeletedRows(const SaveResult& result);
    // Sets a cached to-one link and keeps the inverse to-many index in step.
    void setCachedToOne(StoreTable& table, StoreRow& row, qint64 pk, size_t relationship, qint64 target);
    // The table of the relationship's destination and the index of its inverse there.
    std::pair<StoreTable*, size_t> inverseIndex(const RelationshipDescription& relationship);
};

}  // namespace quenbrook::platform
