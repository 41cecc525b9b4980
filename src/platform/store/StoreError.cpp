/*
 * Turns an error chain into one short reason for a person. One pass over the underlying links
 * picks out the deepest SQLite error and the deepest store error. A SQLite error decides the text
 * when there is one, then the store error, and finally the first message found from the outside
 * in.
 */
#include "platform/store/StoreError.h"

#include <sqlite3.h>

#include <cstring>

namespace quenbrook::platform {

namespace {

QString osErrorText(const Error& error) {
    const int number = error.userInfo.value(QString(kOSErrorKey)).toInt();
    return number != 0 ? QString::fromLocal8Bit(std::strerror(number)) : QString();
}

}  // namespace

QString storeErrorReason(const Error& error) {
    const Error* sqlite = nullptr;
    const Error* innermostStore = nullptr;
    for (const Error* current = &error; current; current = current->underlying.get()) {
        // Later matches overwrite earlier ones, so after the loop each pointer holds the match
        // furthest down the chain.
        if (current->domain == QLatin1String(kSQLiteErrorDomain)) {
            sqlite = current;
        } else if (current->domain == QLatin1String(kStoreErrorDomain)) {
            innermostStore = current;
        }
    }
    if (sqlite) {
        const QString os = osErrorText(*sqlite);
        const auto withOS = [&os](const QString& text) {
            return os.isEmpty() ? text : text + QStringLiteral(" (") + os + u')';
        };
        // The low byte of a SQLite result code is its primary code; the higher bits give detail.
        // SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR, so every variant of a
        // failure lands in one case.
        switch (sqlite->code & 0xff) {
            case SQLITE_FULL:
                return QStringLiteral("the disk is full");
            case SQLITE_NOTADB:
                return QStringLiteral("not a Quenbrook database");
            case SQLITE_CORRUPT:
                return QStringLiteral("the database file is damaged");
            case SQLITE_READONLY:
                return withOS(QStringLiteral("the database file is read-only"));
            case SQLITE_CANTOPEN:
                return withOS(QStringLiteral("the database file cannot be opened"));
            case SQLITE_IOERR:
                return withOS(QStringLiteral("reading or writing the database file failed"));
            case SQLITE_PERM:
                return withOS(QStringLiteral("access to the database file was denied"));
            default:
                return withOS(sqlite->message.isEmpty() ? QString::fromUtf8(sqlite3_errstr(sqlite->code))
                                                        : sqlite->message);
        }
    }
    if (innermostStore && innermostStore->code == StoreErrorOpenFailed) {
        return QStringLiteral("not a Quenbrook database");
    }
    // This walk starts at the outermost error, so the broadest message wins here.
    for (const Error* current = &error; current; current = current->underlying.get()) {
        if (!current->message.isEmpty()) {
            return current->message;
        }
    }
    return QStringLiteral("unknown error");
}

}  // namespace quenbrook::platform
