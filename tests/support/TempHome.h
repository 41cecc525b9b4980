#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace quenbrook::test {

// Points HOME, every XDG variable and the real home at a fresh temporary folder for the lifetime of
// the object, and makes the shared settings read from there. Restores everything afterwards.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& relative) const { return dir_.filePath(relative); }

    // Writes $XDG_CONFIG_HOME/user-dirs.dirs as xdg-user-dirs does: one XDG_<NAME>_DIR="<value>" line
    // per entry ("PICTURES" -> "$HOME/Pictures"); an empty map leaves a file without entries.
    void writeUserDirs(const std::map<QString, QString>& entries) const;

  private:
    void set(const char* name, const QString& value);
    QTemporaryDir dir_;
    std::map<std::string, std::optional<QByteArray>> saved_;
};

}  // namespace quenbrook::test
