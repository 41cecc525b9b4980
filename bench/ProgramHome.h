#pragma once

// What the benchmarks that start the real program share: one temporary home for it and this process,
// and what /proc and its store say of the running program.

#include "platform/foundation/UserDefaults.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <memory>

namespace quenbrook::bench {

// A temporary home; the program and this process share it.
struct ProgramHome {
    std::unique_ptr<QTemporaryDir> dir;
    QString path() const { return dir->path(); }
    QString dataDirectory() const { return path() + QStringLiteral("/.local/share/Quenbrook"); }
    QString storePath() const { return dataDirectory() + QStringLiteral("/Quenbrook-v4.db"); }
    QString watched() const { return path() + QStringLiteral("/Watched"); }
};

// Points this process (and the programs it starts) at the home `root`, its settings read afresh.
inline void useHome(const QString& root) {
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toUtf8());
    platform::UserDefaults::resetStandard();
}

// The environment the program starts in: this process's, without a Wayland display, a session bus or
// the test store switch, on X when `withWindow`, else without any display.
inline QProcessEnvironment programEnvironment(bool withWindow) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ZMDATAMODEL_TEST"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // The ready lines are information lines, on standard error only when asked for off a terminal.
    environment.insert(QStringLiteral("QUENBROOK_VERBOSE"), QStringLiteral("1"));
    if (withWindow) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    return environment;
}

// A field of /proc/<pid>/status in kB, or -1.
inline double statusKilobytes(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
        }
    }
    return -1;
}

// The processor time `pid` has used, user and system over all its threads, in ms; -1 when unknown.
inline double processorMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold blanks, start after its closing parenthesis;
    // utime and stime are the 14th and 15th fields of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / ticks;
}

// How many items the store at `storePath` holds; -1 when it cannot be read.
inline int storedItems(const QString& storePath) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM \"FileItem\"", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            rows = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace quenbrook::bench
