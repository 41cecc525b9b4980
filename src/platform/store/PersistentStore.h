#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace quenbrook::platform {

class ManagedObjectModel;

// An open store: an SQLite file (or an in-memory database) whose rows are all cached in memory
// (binary and transformable values are read from the file when first needed). Made by
// PersistentStoreCoordinator; contexts reach it through their coordinator. Thread-safe.
class PersistentStore {
  public:
    enum class JournalMode { WAL, Delete };
    struct Options {
        JournalMode journalMode = JournalMode::WAL;
        // Each save waits for the disk (synchronous=FULL). False only for a scratch file that its
        // owner syncs as a whole before anything relies on it: its saves then return once the kernel
        // has the pages, with synchronous=OFF.
        bool syncsSaves = true;
        bool readOnly = false;
        // Upgrade a file of a known older schema version when it is added; when false such a file
        // is refused with StoreErrorIncompatibleVersion.
        bool migrateAutomatically = true;
    };

    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    // Empty for an in-memory store.
    const QString& path() const;
    bool isInMemory() const;
    // Lower case, canonical.
    const QString& uuid() const;
    int schemaVersion() const;

    // The metadata as last set (or read at opening); always holds "StoreUUID" and "SchemaVersion".
    QVariantMap metadata() const;
    // Replaces the metadata; written with the next save that reaches this store (the UUID and the
    // schema version cannot be changed). False when a value has a type metadata cannot hold.
    bool setMetadata(const QVariantMap& metadata);
    // Writes the metadata as set to the file now, in a transaction of its own, rather than with the
    // next save (which only comes with changed objects). Nothing to do when it is written already.
    bool writeMetadata(Error* error = nullptr);

    // Frees the pages SQLite keeps cached for the connection (a large save leaves them filled); the
    // next statement reads what it needs from the file again. Any thread.
    void releaseCachedPages();

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    friend class PersistentStoreCoordinator;
    explicit PersistentStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenbrook::platform
