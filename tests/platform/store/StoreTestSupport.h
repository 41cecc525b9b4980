/*
 * Builds a chain of three contexts over one store, and helps tests wait for queued work and look
 * into the database file. Changes climb one level per save, from child to UI to root, and the
 * root's save writes them to the store. The waiting helpers run the main event loop themselves,
 * because blocks meant for the main thread cannot run while a test merely sleeps there.
 */
#pragma once

#include "StoreTestModel.h"
#include "platform/store/ObjectStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace quenbrook::test {

using Context = platform::ManagedObjectContext;
using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;
constexpr auto kPrivate = platform::ManagedObjectContext::ConcurrencyType::PrivateQueue;
constexpr auto kMain = platform::ManagedObjectContext::ConcurrencyType::MainQueue;

// The program's tree: a private root on the store, a main-queue UI context, a private child.
struct StoreStack {
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    ContextPtr root;
    ContextPtr ui;
    ContextPtr child;

    static StoreStack open(const QString& path,
                           std::shared_ptr<platform::ManagedObjectModel> model = nullptr) {
        StoreStack s;
        s.coordinator =
            std::make_shared<platform::PersistentStoreCoordinator>(model ? model : makeStoreTestModel());
        platform::Error error;
        // An empty path selects the in-memory store, which leaves no file for sqlValue to read.
        const bool ok = path.isEmpty() ? s.coordinator->addInMemoryStore(&error) != nullptr
                                       : s.coordinator->addSQLiteStore(path, {}, &error) != nullptr;
        if (!ok) {
            qFatal("store did not open: %s", qPrintable(error.message));
        }
        // Each context takes the one before it as parent, so the order root, UI, child is fixed.
        s.root = Context::create(kPrivate, s.coordinator);
        s.root->setName(QStringLiteral("Parent MOC"));
        s.ui = Context::create(kMain, s.root);
        s.ui->setName(QStringLiteral("UI MOC"));
        s.child = Context::create(kPrivate, s.ui);
        s.child->setName(QStringLiteral("Child MOC"));
        return s;
    }
};

// Runs the main loop until the condition holds or the time is up.
inline bool spinUntil(const std::function<bool()>& condition, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // The 10 ms is a ceiling, not a sleep: with nothing pending, the call returns at once and
        // the condition is tested again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void spin(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A query on the file itself, outside the store layer; -1 when it fails.
inline qint64 sqlValue(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    qint64 result = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            // An SQL NULL reads as 0 here, and a stored -1 looks the same as a failure.
            result = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    // SQLite can hand back a connection even when opening fails, so the close sits outside the
    // check. The statement must be finalized first, or the close is refused as busy.
    sqlite3_close(db);
    return result;
}

}  // namespace quenbrook::test
