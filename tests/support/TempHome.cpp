#include "TempHome.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>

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
    platform::UserDefaults::resetStandard();
}

TempHome::~TempHome() {
    platform::UserDefaults::resetStandard();
    for (const auto& [name, value] : saved_) {
        if (value) {
            qputenv(name.c_str(), *value);
        } else {
            qunsetenv(name.c_str());
        }
    }
}

void TempHome::set(const char* name, const QString& value) {
    if (!saved_.count(name)) {
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    qputenv(name, value.toLocal8Bit());
}

}  // namespace quenbrook::test
