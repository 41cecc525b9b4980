/*
 * Moves the process's home and XDG folders into a temporary directory and puts the old environment
 * back at the end. The constructor sends each change through set(), which saves the earlier value
 * for the destructor to restore.
 */
#include "TempHome.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>

namespace quenbrook::test {

TempHome::TempHome() {
    set("HOME", dir_.path());
    set("QUENBROOK_REAL_HOME", dir_.path());
    set("XDG_DATA_HOME", dir_.filePath(QStringLiteral(".local/share")));
    set("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral(".config")));
    set("XDG_STATE_HOME", dir_.filePath(QStringLiteral(".local/state")));
    set("XDG_CACHE_HOME", dir_.filePath(QStringLiteral(".cache")));
    for (const char* sub : {".local/share", ".config", ".local/state", ".cache"}) {
        QDir().mkpath(dir_.filePath(QString::fromLatin1(sub)));
    }
    // After the variables are set, so settings opened from here on see the new folders.
    platform::UserDefaults::resetStandard();
}

TempHome::~TempHome() {
    // The temporary folder still exists here: dir_ is removed only after this body ends.
    platform::UserDefaults::resetStandard();
    for (const auto& [name, value] : saved_) {
        if (value) {
            qputenv(name.c_str(), *value);
        } else {
            // A variable that was unset is removed again, not left empty.
            qunsetenv(name.c_str());
        }
    }
}

void TempHome::writeUserDirs(const std::map<QString, QString>& entries) const {
    QFile file(dir_.filePath(QStringLiteral(".config/user-dirs.dirs")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    file.write("# written by the test fixture\n");
    for (const auto& [name, value] : entries) {
        file.write(QStringLiteral("XDG_%1_DIR=\"%2\"\n").arg(name, value).toUtf8());
    }
}

void TempHome::set(const char* name, const QString& value) {
    // Only the first call for a name saves, so a second one cannot overwrite the original value.
    if (!saved_.count(name)) {
        saved_[name] =
            qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    qputenv(name, value.toLocal8Bit());
}

}  // namespace quenbrook::test
