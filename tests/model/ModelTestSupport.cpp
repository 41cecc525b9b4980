/*
 * Gives model tests a file system that records calls and can make chosen ones fail, and helpers
 * that inspect files, folders and SQLite databases from outside the model. The recording file
 * system installs itself as the global override when built and clears it when destroyed, so only
 * one should be alive at a time. Its sync, rename, remove and make-directory calls first go
 * through one shared check, which logs them and decides whether the real operation runs.
 */
#include "ModelTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>

#include <sys/stat.h>

namespace quenbrook::test {

RecordingFileSystem::RecordingFileSystem() {
    StoreFileSystem::setOverride(this);
}

RecordingFileSystem::~RecordingFileSystem() {
    StoreFileSystem::setOverride(nullptr);
}

bool RecordingFileSystem::failing(const QString& record) {
    {
        std::lock_guard lock(mutex_);
        calls_.append(record);
    }
    // The call is logged before this test, so a failed call shows up in calls() too. Matching is
    // by prefix: "rename a" fails "rename a b". errno is set because a failing system call would
    // leave its cause there.
    if (!failCall.isEmpty() && record.startsWith(failCall)) {
        errno = EIO;
        return true;
    }
    return false;
}

bool RecordingFileSystem::syncFile(const QString& path) {
    return !failing(QStringLiteral("syncFile ") + QFileInfo(path).fileName()) &&
           StoreFileSystem::syncFile(path);
}

bool RecordingFileSystem::syncDirectory(const QString& path) {
    return !failing(QStringLiteral("syncDirectory ") + QFileInfo(path).fileName()) &&
           StoreFileSystem::syncDirectory(path);
}

bool RecordingFileSystem::rename(const QString& from, const QString& to) {
    return !failing(
               QStringLiteral("rename %1 %2").arg(QFileInfo(from).fileName(), QFileInfo(to).fileName())) &&
           StoreFileSystem::rename(from, to);
}

bool RecordingFileSystem::removeTree(const QString& path) {
    return !failing(QStringLiteral("removeTree ") + QFileInfo(path).fileName()) &&
           StoreFileSystem::removeTree(path);
}

bool RecordingFileSystem::makeDirectory(const QString& path, unsigned mode) {
    return !failing(QStringLiteral("makeDirectory ") + QFileInfo(path).fileName()) &&
           StoreFileSystem::makeDirectory(path, mode);
}

std::optional<QDateTime> RecordingFileSystem::creationDate(const QString&) {
    return fixedCreationDate;
}

QStringList RecordingFileSystem::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

QByteArray fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

QStringList folderEntries(const QString& path) {
    QStringList names = QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Sorts again by plain string comparison, so the result doesn't depend on QDir's own name
    // ordering.
    names.sort();
    return names;
}

unsigned fileMode(const QString& path) {
    struct stat st {};
    // lstat describes a symbolic link itself, not its target. A failure gives 0, just as a path
    // without any permission bits does.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

QString quickCheck(const QString& path) {
    sqlite3* db = nullptr;
    QString answer = QStringLiteral("cannot open");
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        } else {
            answer = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(st);
    }
    // Runs after a failed open as well, because SQLite usually hands back a handle even then;
    // closing a null one does nothing.
    sqlite3_close(db);
    return answer;
}

int countRows(const QString& path, const QString& table) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        // Waits up to 5 seconds for another connection's lock instead of giving -1 at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = "SELECT count(*) FROM \"" + table.toUtf8() + "\"";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            rows = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

void damageFile(const QString& path, qint64 offset, qint64 length) {
    QFile file(path);
    // ReadWrite keeps the rest of the file, whereas WriteOnly alone would truncate it.
    if (file.open(QIODevice::ReadWrite)) {
        file.seek(offset);
        file.write(QByteArray(length, '\xff'));
    }
}

}  // namespace quenbrook::test
