#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace quenbrook::platform {

// Errors of the object store carry this domain; SQLite failures are attached as the underlying
// error with domain "SQLite" and the SQLite result code.
inline constexpr QLatin1StringView kStoreErrorDomain{"QuenbrookObjectStore"};
inline constexpr QLatin1StringView kSQLiteErrorDomain{"SQLite"};

enum StoreErrorCode : long {
    StoreErrorOpenFailed = 1,           // the file could not be opened or is not a store of ours
    StoreErrorIncompatibleVersion = 2,  // unknown or newer schema version (or migration not allowed)
    StoreErrorMigrationFailed = 3,      // a migration step failed; the file is unchanged
    StoreErrorSaveFailed = 4,           // the transaction failed and was rolled back
    StoreErrorNoStore = 5,              // the context tree has no store
    StoreErrorObjectNotFound = 6,       // no such object (deleted, foreign store, unknown entity)
    StoreErrorInvalidValue = 7,         // a value of a type the attribute cannot hold
    StoreErrorMetadata = 8,             // metadata could not be read or written
};

// The user-info key under which a SQLite error keeps the operating system's errno, when there was one.
inline constexpr QLatin1StringView kOSErrorKey{"osError"};

// Why a store operation failed, in words a person can act on ("the disk is full", "not a Quenbrook
// database", the operating system's error), from the innermost cause of the chain.
QString storeErrorReason(const Error& error);

}  // namespace quenbrook::platform
