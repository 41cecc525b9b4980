#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quenbrook::platform {

namespace {

// The account's entry does not change while the program runs, and reading it means reading the user
// database (a file, or a service) each time: the path tests ask for every file they see.
QString userDatabaseHome() {
    static const QString home = [] {
        struct passwd entry {};
        struct passwd* result = nullptr;
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
            result->pw_dir) {
            return QString::fromLocal8Bit(result->pw_dir);
        }
        return QString();
    }();
    return home;
}

// An XDG variable counts only when it holds an absolute path.
QString xdgRoot(const char* variable, const char* fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::cleanPath(Paths::homeDirectory() + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

}  // namespace

QString Paths::homeDirectory() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        return QDir::cleanPath(home);
    }
    const QString fromDatabase = userDatabaseHome();
    return fromDatabase.isEmpty() ? QStringLiteral("/") : fromDatabase;
}

QString Paths::realHomeDirectory() {
    const QString overridden = qEnvironmentVariable("QUENBROOK_REAL_HOME");
    if (!overridden.isEmpty()) {
        return QDir::cleanPath(overridden);
    }
    // "~" is the home every other program of the session means by it: $HOME, which a person may set
    // apart from the user database's entry (a second home, a container). Both the rows shown with
    // "~" and the paths matched against them are worked out from this one folder.
    return homeDirectory();
}

QString Paths::dataHome() {
    return xdgRoot("XDG_DATA_HOME", ".local/share");
}
QString Paths::configHome() {
    return xdgRoot("XDG_CONFIG_HOME", ".config");
}
QString Paths::stateHome() {
    return xdgRoot("XDG_STATE_HOME", ".local/state");
}
QString Paths::cacheHome() {
    return xdgRoot("XDG_CACHE_HOME", ".cache");
}

QString Paths::dataDirectory() {
    return dataHome() + QLatin1Char('/') + QLatin1String(kAppFolder);
}
QString Paths::configDirectory() {
    return configHome() + QLatin1Char('/') + QLatin1String(kAppFolder);
}
QString Paths::logsDirectory() {
    return stateHome() + QLatin1Char('/') + QLatin1String(kAppFolder) + QStringLiteral("/Logs");
}
QString Paths::cacheDirectory() {
    return cacheHome() + QLatin1Char('/') + QLatin1String(kAppFolder);
}

bool Paths::ensureDirectory(const QString& path, unsigned mode) {
    QDir dir(path);
    if (dir.exists()) {
        return true;
    }
    // Parents get the usual mode; only the last folder gets the requested one.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    return QFileInfo(path).isDir();
}

}  // namespace quenbrook::platform
